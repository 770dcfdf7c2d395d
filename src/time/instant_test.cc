/*
 * Checks the arithmetic on instants, the local zone's offsets and the clock seam. Small helpers
 * build instants by hand, so a case decides for itself whether a monotonic reading is present and
 * whether the instant follows the zone. Tables then feed them to difference() and addNanos(), with
 * the limits of 64-bit nanoseconds and Berlin's two clock changes of 2022 as the edges. The zone
 * tests rely on the binary running in Europe/Berlin.
 */
#include "time/instant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "time/rfc3339.h"
#include "time/zone.h"

// The test binary runs in Europe/Berlin. In 2022 its clocks went forward at 2022-03-27T01:00:00Z
// (1648342800) and back at 2022-10-30T01:00:00Z (1667091600).
namespace lomvar {
namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kHour = 3600 * kSecond;

// Leaves local and hasMonotonic false, so difference() works from the wall clock and addNanos()
// keeps the offset given here.
Instant wall(int64_t unixSeconds, int32_t nanos, int32_t offsetSeconds = 0) {
  Instant t;
  t.unixSeconds = unixSeconds;
  t.nanos = nanos;
  t.offsetSeconds = offsetSeconds;
  return t;
}

// Works on a copy and leaves the wall fields alone, so a case can let the two clocks disagree and
// show which one was used.
Instant withMonotonic(Instant t, int64_t monotonicNanos) {
  t.hasMonotonic = true;
  t.monotonicNanos = monotonicNanos;
  return t;
}

// Takes the offset from the zone and sets local, the flag that makes addNanos() look the offset up
// again after a move.
Instant localAt(int64_t unixSeconds) {
  Instant t = wall(unixSeconds, 0, localOffsetAt(unixSeconds));
  t.local = true;
  return t;
}

struct DifferenceCase {
  std::string name;
  Instant a, b;
  int64_t expected;
};

TEST(InstantDifference, Table) {
  // The wall limits are exact: 9223372036 s and 854775807 ns make 2^63 - 1 nanoseconds, and
  // -9223372037 s plus 145224192 ns make -2^63. The rows one nanosecond further expect the same
  // results, which shows clamping instead of wrapping.
  const std::vector<DifferenceCase> cases = {
      {"wall, nanoseconds borrowed", wall(100, 250), wall(98, 500), 1'999'999'750},
      {"wall, negative", wall(98, 500), wall(100, 250), -1'999'999'750},
      {"wall, offsets do not matter", wall(1641387787, 5, 3600), wall(1641387787, 5, 0), 0},
      // Both readings present: the monotonic clock wins, even when the wall clock jumped back.
      {"monotonic", withMonotonic(wall(100, 0), 5 * kSecond),
       withMonotonic(wall(1000, 0), 2 * kSecond), 3 * kSecond},
      {"monotonic, negative", withMonotonic(wall(0, 0), 1), withMonotonic(wall(0, 0), 4), -3},
      // Only one reading present: the wall clock.
      {"monotonic on a only", withMonotonic(wall(10, 0), 1), wall(7, 0), 3 * kSecond},
      {"monotonic on b only", wall(10, 0), withMonotonic(wall(7, 0), 1), 3 * kSecond},
      // The limits exactly, and one nanosecond past them.
      {"wall, largest", wall(9223372036, 854775807), wall(0, 0), kMax},
      {"wall, past largest", wall(9223372036, 854775808), wall(0, 0), kMax},
      {"wall, smallest", wall(-9223372037, 145224192), wall(0, 0), kMin},
      {"wall, past smallest", wall(-9223372037, 145224191), wall(0, 0), kMin},
      {"wall, centuries apart", wall(int64_t{1} << 62, 0), wall(-(int64_t{1} << 62), 0), kMax},
      {"wall, centuries apart, negative", wall(-(int64_t{1} << 62), 0), wall(int64_t{1} << 62, 0),
       kMin},
      {"monotonic, saturated high", withMonotonic(wall(0, 0), kMax), withMonotonic(wall(0, 0), -1),
       kMax},
      {"monotonic, saturated low", withMonotonic(wall(0, 0), kMin), withMonotonic(wall(0, 0), 1),
       kMin},
      {"monotonic, largest exactly", withMonotonic(wall(0, 0), kMax - 1),
       withMonotonic(wall(0, 0), -1), kMax},
  };
  for (const DifferenceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(difference(c.a, c.b), c.expected);
  }
}

// t and nanos are the input; unixSeconds and resultNanos are the expected parts of the moved
// instant.
struct AddCase {
  std::string name;
  Instant t;
  int64_t nanos;
  int64_t unixSeconds;
  int32_t resultNanos;
};

TEST(InstantAddNanos, CarriesBetweenNanosAndSeconds) {
  // The last two rows combine an extreme shift with a carry. The smallest shift splits into
  // -9223372036 s and -854775808 ns, and the borrow makes that -9223372037 s and 145224192 ns. The
  // largest adds 854775807 to 999999999, so one second carries over and 854775806 ns remain.
  const std::vector<AddCase> cases = {
      {"carry up", wall(10, 999'999'999), 1, 11, 0},
      {"borrow", wall(10, 0), -1, 9, 999'999'999},
      {"several seconds back", wall(10, 200'000'000), -2'500'000'000, 7, 700'000'000},
      {"several seconds on", wall(10, 600'000'000), 2'500'000'000, 13, 100'000'000},
      {"across zero", wall(0, 100), -200, -1, 999'999'900},
      {"smallest", wall(0, 0), kMin, -9223372037, 145'224'192},
      {"largest", wall(0, 999'999'999), kMax, 9223372037, 854'775'806},
  };
  for (const AddCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Instant r = addNanos(c.t, c.nanos);
    EXPECT_EQ(r.unixSeconds, c.unixSeconds);
    EXPECT_EQ(r.nanos, c.resultNanos);
    // Neither instant has a monotonic reading, so this takes the wall path and must give back the
    // exact shift, even at the 64-bit limits.
    EXPECT_EQ(difference(r, c.t), c.nanos);
  }
}

TEST(InstantAddNanos, MovesTheMonotonicReadingAlike) {
  const Instant t = withMonotonic(wall(100, 0), 50 * kSecond);
  const Instant later = addNanos(t, 3 * kSecond + 7);
  EXPECT_TRUE(later.hasMonotonic);
  EXPECT_EQ(later.monotonicNanos, 53 * kSecond + 7);
  EXPECT_EQ(difference(later, t), 3 * kSecond + 7);

  // An instant without a reading must not gain one by being moved.
  const Instant plain = addNanos(wall(100, 0), kSecond);
  EXPECT_FALSE(plain.hasMonotonic);
  EXPECT_EQ(plain.monotonicNanos, 0);
}

TEST(InstantAddNanos, DropsAMonotonicReadingThatWouldOverflow) {
  // Five below the maximum, so adding 10 overflows the reading while the wall time moves normally.
  // t keeps its own reading, yet one missing reading is enough to send difference() to the wall
  // clock.
  const Instant t = withMonotonic(wall(100, 0), kMax - 5);
  const Instant later = addNanos(t, 10);
  EXPECT_FALSE(later.hasMonotonic);
  EXPECT_EQ(later.unixSeconds, 100);
  EXPECT_EQ(later.nanos, 10);
  // With the reading gone, the difference comes from the wall clock.
  EXPECT_EQ(difference(later, t), 10);

  // The same rule at the lower end: 5 above the minimum, moved by -10.
  const Instant earlier = addNanos(withMonotonic(wall(100, 0), kMin + 5), -10);
  EXPECT_FALSE(earlier.hasMonotonic);
}

TEST(InstantAddNanos, LocalInstantFollowsTheZoneAcrossChanges) {
  struct Case {
    std::string name;
    int64_t from;
    int64_t nanos;
    std::string written;
  };
  // The first row starts at 01:30+01:00, half an hour before the change; an hour later the clocks
  // show 03:30+02:00. In autumn 02:30+02:00 plus an hour is 02:30 again, and the offset alone
  // tells the two apart. The last row adds 181 days of 24 hours, so 14:03:07 in January becomes
  // 15:03:07 in July.
  const std::vector<Case> cases = {
      {"spring forward", 1648341000, kHour, "2022-03-27T03:30:00+02:00"},
      {"spring, back again", 1648344600, -kHour, "2022-03-27T01:30:00+01:00"},
      {"last second before the change", 1648342799 - 10, 10 * kSecond, "2022-03-27T01:59:59+01:00"},
      {"first second after the change", 1648342799, kSecond, "2022-03-27T03:00:00+02:00"},
      {"fall back", 1667089800, kHour, "2022-10-30T02:30:00+01:00"},
      {"over the summer", 1641387787, 181 * 24 * kHour, "2022-07-05T15:03:07+02:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Instant r = addNanos(localAt(c.from), c.nanos);
    EXPECT_TRUE(r.local);
    // Exact because the starts have zero nanos and the shifts are whole seconds.
    EXPECT_EQ(r.unixSeconds, c.from + c.nanos / kSecond);
    EXPECT_EQ(formatRfc3339(r), c.written);
  }
}

TEST(InstantAddNanos, FixedOffsetIsKept) {
  // The same moment as a local one, but not following the zone.
  const Instant fixed = wall(1648341000, 0, 3600);
  // Ends at 02:30+01:00, a time that Berlin's clocks skip on that day; a lookup in the zone would
  // have written 03:30+02:00.
  const Instant r = addNanos(fixed, kHour);
  EXPECT_FALSE(r.local);
  EXPECT_EQ(r.offsetSeconds, 3600);
  EXPECT_EQ(formatRfc3339(r), "2022-03-27T02:30:00+01:00");

  const Instant utc = addNanos(wall(1648341000, 0), kHour);
  EXPECT_EQ(formatRfc3339(utc), "2022-03-27T01:30:00Z");
}

TEST(LocalOffset, BerlinAroundItsChanges) {
  struct Case {
    int64_t unixSeconds;
    int32_t offset;
  };
  // The order of the last four rows matters: 1648342800 - 32 is asked for again after other
  // seconds, and the answer must still be 3600 and not one remembered for a later second.
  const std::vector<Case> cases = {
      {1641387787, 3600},  // January
      {1657022587, 7200},  // July
      {1648342799, 3600},
      {1648342800, 7200},
      {1667091599, 7200},
      {1667091600, 3600},
      // Seconds that share a slot of the per-thread table of recent answers.
      {1648342800 - 32, 3600},
      {1648342800, 7200},
      {1648342800 + 32 * 1000, 7200},
      {1648342800 - 32, 3600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unixSeconds);
    EXPECT_EQ(localOffsetAt(c.unixSeconds), c.offset);
  }
}

TEST(InstantNow, ReadsTheLocalZoneAndBothClocks) {
  const Instant a = systemNow();
  const Instant b = systemNow();
  EXPECT_TRUE(a.local);
  EXPECT_TRUE(a.hasMonotonic);
  EXPECT_EQ(a.offsetSeconds, localOffsetAt(a.unixSeconds));
  EXPECT_GE(a.nanos, 0);
  EXPECT_LT(a.nanos, kSecond);
  // Both instants carry a monotonic reading, so a wall clock set back between the two calls cannot
  // make this negative.
  EXPECT_GE(difference(b, a), 0);
}

// Has no monotonic reading, which sets it apart from an instant of the system clock.
Instant fixedClock() { return wall(1641387787, 5, 3600); }

TEST(InstantNow, GoesThroughTheClockSeam) {
  setClockForTesting(&fixedClock);
  const Instant pinned = now();
  // The seam is shared by the whole process, so a clock left in place would pin now() for the
  // tests that run afterwards.
  setClockForTesting(nullptr);
  EXPECT_EQ(pinned.unixSeconds, 1641387787);
  EXPECT_EQ(pinned.nanos, 5);
  // True only if the system clock is back, since fixedClock() gives no such reading.
  EXPECT_TRUE(now().hasMonotonic);
}

}  // namespace
}  // namespace lomvar
