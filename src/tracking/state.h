// The tracking state: the table of credited seconds per tag and day, the last event, the state
// lock, and the rule that turns consecutive events into credited seconds.
//
// Process-wide. stateLock guards currentState and lastEvent (and, through addEvent, the appends
// to the event log): writers hold it exclusively, readers shared. handleEvent does not take it;
// its caller holds it, except during the start-up replay, which runs before any other thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <shared_mutex>
#include <string>

#include "time/instant.h"

namespace lomvar {

struct Event {
  std::string name;         // the activity's tag; any bytes, may be empty
  Instant eventTimestamp;   // when the activity began
};

// Day key ("dd.mm.yy") to credited seconds. Keys sort in byte order.
using DayTotals = std::map<std::string, int64_t, std::less<>>;
// Tag to its days. A tag is present once time has been credited to it; entries are never removed.
using StateTable = std::map<std::string, DayTotals, std::less<>>;

extern StateTable currentState;
extern Event lastEvent;  // its name is empty until the first event
extern std::shared_mutex stateLock;

// Credits the interval from lastEvent to e to lastEvent's tag, on lastEvent's day, writing the
// three debug lines, and makes e the last event. Nothing is credited while lastEvent's name is
// empty. Cannot fail. The caller holds stateLock exclusively (or is the replay).
void handleEvent(const Event& e);

// The whole seconds of an elapsed time in nanoseconds, cut toward zero (-1.5 s gives -1).
int64_t elapsedSeconds(int64_t elapsedNanos);

// The seconds credited to tag on day, 0 when either is absent. The caller holds stateLock.
int64_t secondsFor(std::string_view tag, std::string_view day);

// Empties the table and the last event. For tests.
void resetStateForTesting();

}  // namespace lomvar
