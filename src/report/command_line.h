// The report tool's command line: a command (summary when none is named), a range and the
// options, read with CLI11. Every command takes the same shared options (the source, the
// filters, the range, the day rule, rounding and --format), declared once in command_line.cc;
// whether a command can use what it is given is decided by the run (report.cc), not here. Pure
// apart from reading the environment; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/options.h"

namespace lomvar::report {

struct ParsedCommandLine {
  enum class Outcome { run, help, error };
  Outcome outcome = Outcome::run;
  Options options;
  std::string text;      // the help text (help) or the complaint with a hint (error)
  std::string warnings;  // lines for standard error that do not stop the run, each ending in \n
};

// Reads args (argv[0] first). The event log comes from --eventlog, else LOMVAR_EVENTLOG in the
// environment, else the places of eventlog_places.h (from XDG_STATE_HOME and HOME). The options'
// defaults come from the configuration file (config_file.h: --config FILE, else the place from
// XDG_CONFIG_HOME and HOME); an option on the command line or in its environment variable wins
// over the file. Events are credited in time order unless --order file is given (or set in the
// file); --url and reconcile compare with the service and so credit in file order unless --order
// is given on the command line. A word that is neither a command nor a range is refused with the
// nearest of them, when one is near.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& args);

// A length of time like "6m", "15m", "1h", "90s" or "12h" in seconds; nothing for anything else
// (no sign, no zero).
std::optional<int64_t> parseDuration(std::string_view text);

}  // namespace lomvar::report
