// An instant: a point on the time line with nanosecond resolution that carries the UTC offset it
// was taken or written in. An instant read from the service's clock also carries a monotonic
// reading, and it follows the local zone: shifting it re-derives the offset from the zone's rules.
// An instant parsed from text keeps the offset written in it (see rfc3339.h).
//
// Plain value type. now() and the clock seam may be used from any thread.
#pragma once

#include <cstdint>

namespace lomvar {

struct Instant {
  int64_t unixSeconds = 0;    // whole seconds since 1970-01-01T00:00:00Z
  int32_t nanos = 0;          // 0 to 999,999,999, added to unixSeconds
  int32_t offsetSeconds = 0;  // east of UTC, in effect at this instant
  bool local = false;         // follows the local zone's rules (clock readings, local times)
  bool hasMonotonic = false;  // monotonicNanos is set (clock readings only)
  int64_t monotonicNanos = 0;
};

// The current time from the system clock: wall clock, monotonic reading and the local zone's
// offset. Goes through the clock seam below, so tests can pin it.
Instant now();

// The current time to the second or so, for stamping log lines: the wall clock's coarse reading
// (cheaper, and up to a few milliseconds behind) with the local offset and no monotonic
// reading. Goes through the clock seam like now().
Instant coarseNow();

// a - b in nanoseconds, signed. Uses the monotonic readings when both instants carry one and the
// wall clock otherwise; saturates at the smallest and largest 64-bit values.
int64_t difference(const Instant& a, const Instant& b);

// t moved by the given nanoseconds (negative: into the past). Keeps the monotonic reading (moved
// alike); a local instant gets the local zone's offset at the new moment, others keep theirs.
Instant addNanos(const Instant& t, int64_t nanos);

// The clock seam. A null function restores the system clock.
using ClockFunction = Instant (*)();
void setClockForTesting(ClockFunction clock);

// The system clock itself, bypassing the seam.
Instant systemNow();

}  // namespace lomvar
