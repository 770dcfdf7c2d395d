/*
 * Records the closing event through the tracker and turns a failed append into process exit.
 */
#include "closing_step.h"

#include <unistd.h>

#include "log/log.h"
#include "text/messages.h"
#include "time/instant.h"

namespace lomvar {

void crash(const std::string& what) {
  log::writeRaw("panic: " + what + "\n");
  _exit(2);
}

void addClosingEvent(Tracker& tracker) {
  // ClosingStep's destructor is implicitly noexcept, so an AppendError leaving here would reach
  // std::terminate instead of crash().
  try {
    (void)tracker.addEvent(Event{std::string(msg::kClosingEventName), now()});
  } catch (const AppendError& e) {
    crash(e.what());
  }
}

}  // namespace lomvar
