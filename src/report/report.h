// One run of the report tool once its command line is read: the source, the model and the
// output format for the command. Standard output gets the report alone; the text for standard
// error and the exit status come back. Not thread-safe (one run at a time: the replay's sinks).
#pragma once

#include <string>

#include "report/options.h"
#include "report/output.h"
#include "time/instant.h"

namespace lomvar::report {

struct RunResult {
  int status = 0;  // 0 done; 1 a refused source, findings, differences, nothing running; 2 usage
  std::string errors;  // lines for standard error, each ending in a line feed
};

// Where a run happens: the moment taken as now (with the local offset), whether the table may
// use colour, and the terminal's width in columns ($COLUMNS, else the terminal's, else 100).
struct RunEnvironment {
  Instant now;
  bool color = false;
  std::size_t width = 100;
};

// Runs the command that options name.
RunResult runReport(const Options& options, Output& out, const RunEnvironment& environment);

}  // namespace lomvar::report
