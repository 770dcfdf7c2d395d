// The crediting rule: what one event credits when the next one comes. The interval from an event
// to the next goes, as whole seconds cut toward zero, to the earlier event's tag, on the calendar
// day on which the earlier event began (in the offset it carries); an event without a name
// credits nothing. The service's State applies it to events in the order they arrive, the report
// tool to the event log's lines in file order or sorted by time. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "time/instant.h"

namespace lomvar {

// The whole seconds of an elapsed time in nanoseconds, cut toward zero (-1.5 s gives -1). The
// whole seconds and the rest are added as doubles before the cut. From 2^24 s (about 194 days)
// on, a double no longer tells a fraction just below one second from the next whole second, so
// such an interval can come out one second longer (2^24 s + 0.999999999 s gives 2^24 + 1). That
// rounding is part of the rule: totals computed live and by a replay must agree.
int64_t elapsedSeconds(int64_t elapsedNanos);

// What an event credits once the next one is known.
struct Credit {
  std::string_view tag;  // the earlier event's name, never empty; points into that event
  const Instant* start;  // the earlier event's time: the seconds count on its calendar day
  int64_t seconds;       // negative when the next event is the earlier one
};

// The credit of the interval from an event (its name and time) to an event at next; nothing when
// the name is empty. The result points into name and start.
inline std::optional<Credit> creditBetween(std::string_view name, const Instant& start,
                                           const Instant& next) {
  if (name.empty()) return std::nullopt;
  return Credit{name, &start, elapsedSeconds(difference(next, start))};
}

}  // namespace lomvar
