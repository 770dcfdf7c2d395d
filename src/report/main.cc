// lomvar-report's entry point: reads the command line, runs the report and ends with its status.
// Standard output carries the report alone; complaints go to standard error.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "report/command_line.h"
#include "report/output.h"
#include "report/report.h"
#include "report/terminal_width.h"
#include "time/instant.h"
#include "time/zone.h"

int main(int argc, char** argv) {
  using namespace lomvar::report;
  const ParsedCommandLine cl = parseCommandLine(std::vector<std::string>(argv, argv + argc));
  Output out(STDOUT_FILENO);
  Output err(STDERR_FILENO);
  err.text() += cl.warnings;
  switch (cl.outcome) {
    case ParsedCommandLine::Outcome::help:
      out.text() += cl.text;
      return out.flush() ? 0 : 1;
    case ParsedCommandLine::Outcome::error:
      err.text() += "lomvar-report: " + cl.text;
      return 2;
    case ParsedCommandLine::Outcome::run:
      break;
  }
  lomvar::initLocalZone();
  const bool color = ::isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr;
  const RunResult result =
      runReport(cl.options, out, {lomvar::now(), color, terminalWidth(std::getenv("COLUMNS"))});
  if (!out.flush()) {
    err.text() += "lomvar-report: cannot write the report to standard output\n";
    return 1;
  }
  err.text() += result.errors;
  return result.status;
}
