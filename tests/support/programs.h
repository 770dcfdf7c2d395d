// The programs under test, at the paths the build gives the end-to-end tests (LOMVAR_BINARY and
// LOMVAR_REPORT_BINARY are defined for that target alone), and a run of the report tool. Header
// only, for that reason; not thread-safe beyond what runProgram is.
#pragma once

#include <string>
#include <vector>

#include "support/process.h"

namespace lomvar::testing {

// The service's binary.
inline const std::string kBinary = LOMVAR_BINARY;
// The report tool's binary.
inline const std::string kReport = LOMVAR_REPORT_BINARY;

// Runs the report tool with args (after the program's name) to its end; extraEnv as for
// runProgram.
inline ProgramRun runReport(const std::vector<std::string>& args,
                            const std::vector<std::string>& extraEnv = {}) {
  std::vector<std::string> argv{kReport};
  argv.insert(argv.end(), args.begin(), args.end());
  return runProgram(argv, extraEnv);
}

}  // namespace lomvar::testing
