// The event log: the service's only persistent state, one line per event, only ever appended,
// replayed at start-up to rebuild the state table. A line is the time as RFC 3339 text in the
// event's own offset (whole seconds), ";", the name byte for byte, and CR LF:
//   2022-01-05T14:03:07+01:00;coding\r\n
//
// The file lies at the path in eventlog, which is set once at start-up. It is opened afresh for
// every append (mode 0600 when created) and never held open between events. addEvent holds
// stateLock across the append and the crediting, so the order of the lines is the order in which
// events were credited. readStateFromFile runs once, before any other thread exists.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

#include "tracking/state.h"

namespace lomvar {

extern std::string eventlog;

// The longest line the replay reads: bytes before the line feed, carriage return included.
inline constexpr std::size_t kMaxEventLineBytes = 65535;

// A failed append. It abandons the whole operation that tried it: nothing is credited. Its text
// reads like "open /var/lomvar/eventlog: permission denied".
class AppendError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stored line for e, CR LF included.
std::string eventLine(const Event& e);

// Appends the line for e to the file in one write. Throws AppendError when the file cannot be
// opened or written.
void saveEvent(const Event& e);

// Stores and then credits e, holding stateLock exclusively across both; its log lines are written
// together after the lock is released. Returns a refusal text,
// with nothing stored or credited, when e cannot be stored faithfully: its name holds a carriage
// return or a line feed, or its line would be longer than the replay reads. Throws AppendError
// when the append fails; then nothing is credited.
[[nodiscard]] std::optional<std::string> addEvent(const Event& e);

// Replays the file at eventlog through handleEvent. Returns at once when the file does not exist
// or cannot be examined. A file that cannot be opened, a time text that does not parse and a line
// without ";" are fatal (log::fatal). An over-long line or a read error ends the replay there with
// a warning; the events read so far stay credited.
void readStateFromFile();

}  // namespace lomvar
