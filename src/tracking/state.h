// The tracking state: the table of credited seconds per tag and day, the last event, and
// handleEvent, which applies the crediting rule (credit_rule.h) to each event as it comes.
//
// A State is a plain object, not thread-safe: the service's Tracker (tracker.h) guards its one
// State with the state lock; the report tool replays into a State of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "log/sink.h"
#include "time/instant.h"
#include "time/rfc3339.h"
#include "tracking/credit_rule.h"

namespace lomvar {

struct Event {
  std::string name;        // the activity's tag; any bytes, may be empty
  Instant eventTimestamp;  // when the activity began
};

// Day key ("dd.mm.yy") to credited seconds. Keys sort in byte order.
using DayTotals = std::map<std::string, int64_t, std::less<>>;
// Tag to its days. A tag is present once time has been credited to it. Entries are never removed,
// so a tag's or a day's key, once in the table, stays where it is (at the same address) for the
// table's life; only the seconds change.
using StateTable = std::map<std::string, DayTotals, std::less<>>;

class State {
 public:
  // The debug lines of handleEvent go to log.
  explicit State(LogSink& log) : log_(&log) {}

  // Credits the interval from lastEvent() to e by the crediting rule (to lastEvent()'s tag, on
  // lastEvent()'s day), writing the three debug lines, and makes e the last event. Nothing is
  // credited while the last event's name is empty (before the first event, and after an event
  // with an empty name).
  void handleEvent(const Event& e);

  const StateTable& currentState() const { return currentState_; }
  const Event& lastEvent() const { return lastEvent_; }  // its name is empty until the first event
  // How many events have been handled: the table has not changed while this stays the same.
  uint64_t eventsHandled() const { return eventsHandled_; }

 private:
  LogSink* log_;
  StateTable currentState_;
  Event lastEvent_;
  uint64_t eventsHandled_ = 0;
  DayKeyCache dayKeys_;  // consecutive events mostly fall on the same day
};

}  // namespace lomvar
