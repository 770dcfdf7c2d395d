// The event log's lines: the service's only persistent state, one line per event, only ever
// appended, replayed at start-up (replay.h) to rebuild the state table. A line is the time as
// RFC 3339 text in the event's own offset (whole seconds), ";", the name byte for byte, and CR LF:
//   2022-01-05T14:03:07+01:00;coding\r\n
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "tracking/state.h"

namespace lomvar {

// A failed append. It abandons the whole operation that tried it: nothing is credited. Its text
// reads like "open /var/lomvar/eventlog: permission denied".
class AppendError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stored line for e, CR LF included.
std::string eventLine(const Event& e);

// Why e cannot be stored faithfully, or nothing when it can: a name that holds a carriage
// return, a line feed or a ";" (the replay would read it back as another line or another name),
// or a line longer than the replay reads.
std::optional<std::string> whyNotStorable(const Event& e, const std::string& line);

}  // namespace lomvar
