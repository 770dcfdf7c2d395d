// The service's entry point: the command line, then the start-up and shutdown order. Start-up
// runs on this one thread before the listener opens; the closing step records the event
// "Nothing" whenever main is left, by returning or by an error unwinding out of the replay or the
// serving, but not after a fatal log line or a signal, which end the process at once.
#include <unistd.h>

#include <exception>
#include <string>
#include <vector>

#include "flags.h"
#include "http/server.h"
#include "log/log.h"
#include "time/instant.h"
#include "time/zone.h"
#include "tracking/tracker.h"

namespace {

// A process-ending failure outside a request: written to standard error, then exit status 2.
[[noreturn]] void crash(const std::string& what) {
  lomvar::log::writeRaw("panic: " + what + "\n");
  _exit(2);
}

// Records the closing event so that the running activity is credited up to this moment. A failed
// append ends the process with status 2.
void addClosingEvent(lomvar::Tracker& tracker) {
  try {
    (void)tracker.addEvent(lomvar::Event{"Nothing", lomvar::now()});
  } catch (const lomvar::AppendError& e) {
    crash(e.what());
  }
}

// Runs the closing step when it goes out of scope, also while an error unwinds.
class ClosingStep {
 public:
  explicit ClosingStep(lomvar::Tracker& tracker) : tracker_(tracker) {}
  ~ClosingStep() { addClosingEvent(tracker_); }
  ClosingStep(const ClosingStep&) = delete;
  ClosingStep& operator=(const ClosingStep&) = delete;

 private:
  lomvar::Tracker& tracker_;
};

}  // namespace

int main(int argc, char** argv) {
  using namespace lomvar;
  const std::string program = argc > 0 ? argv[0] : "lomvar";
  const CommandLine cl = parseCommandLine(std::vector<std::string>(argv + (argc > 0), argv + argc));
  switch (cl.outcome) {
    case CommandLine::Outcome::help:
      log::writeRaw(usageText(program));
      return 0;
    case CommandLine::Outcome::error:
      log::writeRaw(cl.error + "\n" + usageText(program));
      return 2;
    case CommandLine::Outcome::run:
      break;
  }
  initLocalZone();
  log::write(log::Level::info, "Start Lomvar Service");
  // The one tracker of the process; it lives until main is left.
  Tracker tracker(cl.eventlog, stderrLog());
  try {
    ClosingStep closing(tracker);
    {
      log::Batch batch;  // the replay's lines go out in large pieces
      const ReplayOutcome replay = tracker.readStateFromFile();
      if (replay.refusal) fatalRefusal(*replay.refusal);
    }
    http::runHttpServer(tracker);
  } catch (const std::exception& e) {
    crash(e.what());
  }
  return 0;
}
