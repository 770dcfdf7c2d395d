// lomvar-event's command line, read with CLI11: options first, then TAG [TIME] or TAG FROM
// UNTIL (everything after the first word that is not an option, or after "--", is an argument,
// so that a TIME such as -20m is not taken for an option). The help and usage texts are here too.
// Pure apart from nothing; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lomvar::event {

struct ClientOptions {
  std::string url;  // -u, else LOMVAR_URL, else http://localhost:8080
  bool dryRun = false;
  bool undo = false;
  bool flush = false;
  std::optional<std::string> retag;  // --retag TAG
  std::string eventlog;              // --eventlog; "" when not given
  std::vector<std::string> args;     // TAG [TIME], or TAG FROM UNTIL
};

struct ParsedClientLine {
  enum class Outcome { run, help, error };
  Outcome outcome = Outcome::run;
  ClientOptions options;
  std::string text;  // the help text (help), or what standard error gets (error)
};

// Reads args (argv[0] first; its last path piece names the program in the texts). envUrl: the
// value of LOMVAR_URL, or null.
ParsedClientLine parseClientLine(const std::vector<std::string>& args, const char* envUrl);

std::string usageText(const std::string& program);
std::string helpText(const std::string& program);

}  // namespace lomvar::event
