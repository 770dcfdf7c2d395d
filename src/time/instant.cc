/*
 * Takes instants from the system's clocks and does nanosecond arithmetic on them. now() and
 * coarseNow() first look in one atomic function pointer and turn to the system when it is null;
 * systemNow() skips that look. The arithmetic keeps nanos within its second and treats the
 * monotonic reading as optional.
 */
#include "time/instant.h"

#include <time.h>

#include <atomic>
#include <limits>

#include "time/zone.h"

namespace lomvar {
namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

std::atomic<ClockFunction> clockSeam{nullptr};

// Overflow needs operands of different sign, so a < b tells its direction: the smallest value
// minus 1 stays at the smallest value.
int64_t saturatingSub(int64_t a, int64_t b) {
  int64_t d;
  if (__builtin_sub_overflow(a, b, &d)) {
    return a < b ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  return d;
}

}  // namespace

Instant systemNow() {
  timespec wall{}, mono{};
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  Instant t;
  t.unixSeconds = wall.tv_sec;
  t.nanos = static_cast<int32_t>(wall.tv_nsec);
  t.local = true;
  t.offsetSeconds = localOffsetAt(t.unixSeconds);
  t.hasMonotonic = true;
  t.monotonicNanos = static_cast<int64_t>(mono.tv_sec) * kNanosPerSecond + mono.tv_nsec;
  return t;
}

Instant now() {
  // Loaded once, so the pointer tested is the pointer called even if another thread resets the
  // seam in between.
  ClockFunction clock = clockSeam.load(std::memory_order_acquire);
  return clock ? clock() : systemNow();
}

Instant coarseNow() {
  if (ClockFunction clock = clockSeam.load(std::memory_order_acquire)) return clock();
  timespec wall{};
  clock_gettime(CLOCK_REALTIME_COARSE, &wall);
  Instant t;
  t.unixSeconds = wall.tv_sec;
  t.nanos = static_cast<int32_t>(wall.tv_nsec);
  t.local = true;
  t.offsetSeconds = localOffsetAt(t.unixSeconds);
  return t;
}

void setClockForTesting(ClockFunction clock) { clockSeam.store(clock, std::memory_order_release); }

int64_t difference(const Instant& a, const Instant& b) {
  if (a.hasMonotonic && b.hasMonotonic) return saturatingSub(a.monotonicNanos, b.monotonicNanos);
  // Whole seconds and nanoseconds apart, so that instants centuries apart do not overflow before
  // the result is known to fit.
  const __int128 d = (static_cast<__int128>(a.unixSeconds) - b.unixSeconds) * kNanosPerSecond +
                     (a.nanos - b.nanos);
  if (d > std::numeric_limits<int64_t>::max()) return std::numeric_limits<int64_t>::max();
  if (d < std::numeric_limits<int64_t>::min()) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

Instant addNanos(const Instant& t, int64_t nanos) {
  Instant r = t;
  int64_t seconds = nanos / kNanosPerSecond;
  // Division truncates toward zero, so with t.nanos in range rest lies between -999,999,999 and
  // 1,999,999,998 and one carry is enough. Moving 10.2 s by -2.5 s gives seconds -2 and rest
  // -300,000,000, which become -3 and 700,000,000: 7.7 s.
  int64_t rest = nanos % kNanosPerSecond + t.nanos;
  if (rest < 0) {
    rest += kNanosPerSecond;
    seconds -= 1;
  } else if (rest >= kNanosPerSecond) {
    rest -= kNanosPerSecond;
    seconds += 1;
  }
  r.unixSeconds = t.unixSeconds + seconds;
  r.nanos = static_cast<int32_t>(rest);
  if (r.local) r.offsetSeconds = localOffsetAt(r.unixSeconds);
  // A monotonic reading that would overflow is dropped; differences then fall back to the wall
  // clock.
  if (r.hasMonotonic && __builtin_add_overflow(t.monotonicNanos, nanos, &r.monotonicNanos)) {
    r.hasMonotonic = false;
    // The builtin has already stored the wrapped sum here, so it is cleared as well.
    r.monotonicNanos = 0;
  }
  return r;
}

}  // namespace lomvar
