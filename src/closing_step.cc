/*
 * Writes the panic line and exits with status 2, which is also how a failed closing append ends.
 */
#include "closing_step.h"

#include <unistd.h>

#include "text/messages.h"
#include "time/instant.h"

namespace lomvar {

void crash(LogSink& log, const std::string& what) {
  log.writeText(log::Level::panic, "panic: " + what + "\n");
  _exit(2);
}

void addClosingEvent(Tracker& tracker) {
  try {
    (void)tracker.addEvent(Event{std::string(msg::kClosingEventName), now()});
  } catch (const AppendError& e) {
    // Nothing may be thrown onward from here, since the caller can be ClosingStep's destructor.
    crash(tracker.log(), e.what());
  }
}

}  // namespace lomvar
