// lomvar-event's entry point: reads the command line, the clock and the environment, runs the
// command and ends with its status. Reports go to standard output, complaints to standard error.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "event/client.h"
#include "event/command_line.h"
#include "event/delivery.h"
#include "event/local_time.h"
#include "event/queue.h"
#include "report/eventlog_places.h"
#include "report/output.h"
#include "time/instant.h"
#include "time/zone.h"

int main(int argc, char** argv) {
  using namespace lomvar::event;
  // LOMVAR_URL may be unset, in which case the parser gets a null pointer.
  const ParsedClientLine cl =
      parseClientLine(std::vector<std::string>(argv, argv + argc), std::getenv("LOMVAR_URL"));
  lomvar::report::Output out(STDOUT_FILENO);
  lomvar::report::Output err(STDERR_FILENO);
  // Help and errors return here, before the clock, the zone or the queue's place is looked at.
  switch (cl.outcome) {
    case ParsedClientLine::Outcome::help:
      out.text() += cl.text;
      // Help that could not be written ends with the usage status instead of success.
      return out.flush() ? kExitRecorded : kExitUsage;
    case ParsedClientLine::Outcome::error:
      err.text() += cl.text;
      return kExitUsage;
    case ParsedClientLine::Outcome::run:
      break;
  }
  lomvar::initLocalZone();
  ClientSetup setup;
  // The clock is read once and handed on in the setup, so the time rules in this run can work from
  // one instant.
  setup.time.now = lomvar::now();
  setup.time.zone = localZone();
  const char* xdg = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  // The queue and the event log places are derived from the same two variables, either of which
  // may be null.
  setup.queuePath = queuePlace(xdg, home);
  const char* eventlog = std::getenv("LOMVAR_EVENTLOG");
  // An unset variable and an empty one look the same to the client.
  setup.envEventlog = eventlog != nullptr ? eventlog : "";
  setup.eventlogPlaces = lomvar::report::eventlogPlaces(xdg, home);
  const ClientRun run = runClient(cl.options, setup);
  out.text() += run.out;
  err.text() += run.err;
  out.flush();
  return run.status;
}
