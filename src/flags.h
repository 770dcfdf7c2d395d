// The command line: the one option eventlog, help and the error lines, by the rules of the
// usual flag parser. An option is written with one or two dashes, its value after "=" or as the
// next argument (taken whatever it holds); the last one given counts. Parsing stops at "--", at a
// lone "-" or at the first argument that is not an option. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lomvar {

inline constexpr std::string_view kDefaultEventlog = "/var/lomvar/eventlog";

struct CommandLine {
  enum class Outcome { run, help, error };
  Outcome outcome = Outcome::run;
  std::string eventlog{kDefaultEventlog};  // with Outcome::run
  std::string error;  // with Outcome::error: the line to print before the usage text, without
                      // its line feed, such as "flag provided but not defined: -x"
};

// Parses the arguments that follow the program name.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The three-line usage text, final line feed included: "Usage of PROGRAM:", then two blanks and
// "-eventlog string", then four blanks, a tab and
// "Where to store the eventlog file (default \"/var/lomvar/eventlog\")".
std::string usageText(std::string_view programName);

}  // namespace lomvar
