// The service's entry point: the command line, then the start-up and shutdown order. Start-up
// runs on this one thread before the listener opens; the closing step records the event
// "Nothing" whenever main is left, by returning or by an error unwinding out of the replay or the
// serving, but not after a fatal log line (a listener that cannot be opened included) or a stop
// signal, which end the process at once. The order: the replay (it only reads), the listener,
// the cut of a torn last line, serving. Every line goes to the one sink made here, on standard
// error, with the journal's priority prefixes when standard error is the journal.
#include <signal.h>
#include <unistd.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "closing_step.h"
#include "flags.h"
#include "http/wire/server.h"
#include "log/sink.h"
#include "signals.h"
#include "text/messages.h"
#include "time/zone.h"
#include "tracking/tracker.h"

int main(int argc, char** argv) {
  using namespace lomvar;
  FdLog log(STDERR_FILENO, log::isJournalStream(STDERR_FILENO));
  const std::string program = argc > 0 ? argv[0] : "lomvar";
  const CommandLine cl = parseCommandLine(std::vector<std::string>(argv + (argc > 0), argv + argc));
  switch (cl.outcome) {
    case CommandLine::Outcome::help:
      log.writeBytes(usageText(program));
      return 0;
    case CommandLine::Outcome::error:
      log.writeBytes(cl.error + "\n" + usageText(program));
      return 2;
    case CommandLine::Outcome::run:
      break;
  }
  signals::installStopHandlers();
  // A file size limit (ulimit -f, LimitFSIZE=) fails the write that reaches it with EFBIG, which
  // the append cuts back, instead of ending the process.
  ::signal(SIGXFSZ, SIG_IGN);

  initLocalZone();
  log.write(log::Level::info, msg::kStart);
  // The one tracker of the process; it lives until main is left.
  Tracker tracker(cl.eventlog, log);
  try {
    ClosingStep closing(tracker);
    const ReplayOutcome replay = tracker.readStateFromFile();
    if (replay.refusal) fatalRefusal(log, *replay.refusal);
    // The replay only reads. Nothing is written to the event log before this instance holds the
    // port: a second instance started on the same file ends at the listener, the file untouched.
    const std::unique_ptr<http::Server> server = http::openServiceListener(tracker);
    if (const auto why = cutTornLastLine(tracker.eventlogPath(), replay)) {
      fatal(log, msg::kCantCutTornLine, {{"error", *why}});
    }
    server->run();
  } catch (const std::exception& e) {
    crash(log, e.what());
  }
  return 0;
}
