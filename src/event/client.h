// What one run of lomvar-event does, given its command line: reads the times, reads the event
// log and the queue where the command needs them, sends what waits in the queue and then its own
// events (delivery.h), and tells what it did. Each command:
//   TAG [TIME]      one event.
//   TAG FROM UNTIL  a break: (FROM, TAG), then (UNTIL, P) with P what ran at FROM in time order
//                   (the empty name when nothing did). Refused when UNTIL is not after FROM or
//                   still to come, or when an event lies strictly between them (it would end
//                   the break early). When an event lies at UNTIL itself, it says what runs
//                   from then on, and P is not sent.
//   --undo          takes back the last event that came (history.h): (T, "(undo)") and then
//                   (T, P), T its time and P what ran just before it; a queued event that was
//                   never sent is taken out of the queue instead.
//   --retag TAG     (T, TAG), T the time of the last event in time order.
//   --flush         the queue alone.
// Not thread-safe: one run per process.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "event/command_line.h"
#include "event/sender.h"
#include "event/time_text.h"

namespace lomvar::event {

struct ClientSetup {
  TimeContext time;                         // the clock, read once, and the local zone
  std::optional<std::string> queuePath;     // nothing: no place for a queue
  std::string envEventlog;                  // LOMVAR_EVENTLOG ("" when unset)
  std::vector<std::string> eventlogPlaces;  // where to look for the event log after that
  Transport* transport = nullptr;           // null: HTTP to the URL of the options
};

struct ClientRun {
  int status = 0;
  std::string out, err;
};

ClientRun runClient(const ClientOptions& options, const ClientSetup& setup);

}  // namespace lomvar::event
