/*
 * Checks how State turns a sequence of events into whole seconds per name and day, and what it
 * logs on the way. A table of cases feeds each event list to a new State through handleEvent and
 * compares the dumped totals, while a smaller table pins elapsedSeconds, the step from nanoseconds
 * to seconds. The log tests capture the output, and the one that compares text also pins the
 * clock, since the time field of a line comes from there and not from the event.
 */
#include "tracking/state.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "support/support.h"
#include "time/rfc3339.h"

namespace lomvar {
namespace {

using testing::at;

// A clock reading: wall time from text plus a monotonic reading.
Instant reading(const std::string& text, int64_t monotonicNanos) {
  Instant t = at(text);
  // With this flag on both ends of an interval, its length is the difference of the monotonic
  // readings. The wall time then only decides the day.
  t.hasMonotonic = true;
  t.monotonicNanos = monotonicNanos;
  return t;
}

// The fraction is dropped, not floored: -1.5 s gives -1 and not -2. The large rows depend on the
// spacing of doubles. Just above 2^23 it is about 1.9 ns, so a value 1 ns short of the next second
// stays below it; just above 2^24 it is about 3.7 ns, so the same value rounds up to that second
// before the cut.
TEST(ElapsedSecondsTest, CutsTowardZero) {
  const struct {
    int64_t nanos;
    int64_t seconds;
  } cases[] = {
      {0, 0},
      {999'999'999, 0},
      {1'000'000'000, 1},
      {1'500'000'000, 1},
      {-1'500'000'000, -1},
      {-999'999'999, 0},
      {std::numeric_limits<int64_t>::max(), 9'223'372'036},
      {std::numeric_limits<int64_t>::min(), -9'223'372'036},
      // Up to 2^24 s a double holds the fraction apart from the next second; from there on
      // 0.999999999 s rounds up to it.
      {(int64_t{1} << 23) * 1'000'000'000 + 999'999'999, (int64_t{1} << 23)},
      {(int64_t{1} << 24) * 1'000'000'000 + 999'999'999, (int64_t{1} << 24) + 1},
      {-((int64_t{1} << 24) * 1'000'000'000 + 999'999'999), -((int64_t{1} << 24) + 1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(elapsedSeconds(c.nanos), c.seconds) << c.nanos;
  }
}

// An interval is credited when the next event arrives, to the name and the start day of the event
// before it. In the last row A gets 10 s, then 86,370 s from 10:00:30 to 10:00:00 on the following
// day, together 86,380. In the row with the earlier event, A gets 7,200 s and then -3,600 s, which
// leaves 3,600.
TEST(StateTest, DurationRule) {
  const struct Case {
    const char* what;
    std::vector<Event> events;
    // One name/day=seconds entry for each total, separated by spaces. A total of zero still has
    // its entry.
    const char* table;
  } cases[] = {
      {"the first event credits nothing", {{"A", at("2022-01-05T10:00:00+01:00")}}, ""},
      {"two events at the same instant",
       {{"A", at("2022-01-05T10:00:00+01:00")}, {"B", at("2022-01-05T10:00:00+01:00")}},
       "A/05.01.22=0"},
      {"clock readings use the monotonic clock and drop the fraction",
       {{"A", reading("2022-01-05T10:00:00.9+01:00", 900'000'000)},
        {"B", reading("2022-01-05T10:00:02.1+01:00", 2'100'000'000)}},
       "A/05.01.22=1"},
      {"the monotonic readings win over the wall clock",
       {{"A", reading("2022-01-05T10:00:00+01:00", 5'000'000'000)},
        {"B", reading("2022-01-05T18:00:00+01:00", 7'000'000'000)}},
       "A/05.01.22=2"},
      {"parsed times use the wall clock, fractions dropped per interval",
       {{"A", at("2022-01-05T10:00:00.9+01:00")},
        {"B", at("2022-01-05T10:00:02.1+01:00")},
        {"A", at("2022-01-05T10:00:03.3+01:00")}},
       "A/05.01.22=1 B/05.01.22=1"},
      {"the whole interval goes to the day it began on",
       {{"A", at("2022-01-05T20:00:00+01:00")}, {"B", at("2022-01-07T02:00:00+01:00")}},
       "A/05.01.22=108000"},
      {"an empty name ends the activity and starts nothing",
       {{"A", at("2022-01-05T10:00:00+01:00")},
        {"", at("2022-01-05T11:00:00+01:00")},
        {"B", at("2022-01-05T13:00:00+01:00")}},
       "A/05.01.22=3600"},
      {"an earlier event gives a negative interval",
       {{"A", at("2022-01-05T08:00:00+01:00")},
        {"X", at("2022-01-05T10:00:00+01:00")},
        {"A", at("2022-01-05T10:00:00+01:00")},
        {"B", at("2022-01-05T09:00:00+01:00")}},
       "A/05.01.22=3600 X/05.01.22=0"},
      {"an interval that starts in UTC goes to the UTC date",
       {{"A", at("2022-01-05T23:30:00Z")}, {"B", at("2022-01-06T01:30:00+01:00")}},
       "A/05.01.22=3600"},
      {"totals add up per tag and day",
       {{"A", at("2022-01-05T10:00:00+01:00")},
        {"B", at("2022-01-05T10:00:10+01:00")},
        {"A", at("2022-01-05T10:00:30+01:00")},
        {"B", at("2022-01-06T10:00:00+01:00")},
        {"A", at("2022-01-06T10:00:05+01:00")},
        {"", at("2022-01-06T10:00:07+01:00")}},
       "A/05.01.22=86380 A/06.01.22=2 B/05.01.22=20 B/06.01.22=5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    State state(nullLog());
    for (const Event& e : c.events) state.handleEvent(e);
    EXPECT_EQ(testing::dumpTable(state.currentState()), c.table);
    // The latest event handled is the one kept, even when its name is empty or its time lies
    // before its predecessor's. Reading back() needs at least one event in every row.
    EXPECT_EQ(state.lastEvent().name, c.events.back().name);
  }
}

// The first event has no predecessor to credit and writes one line; the second writes three. The
// 42.5 s between them are logged as 42, and the quote in the name comes out escaped.
TEST(StateLogTest, WritesThreeDebugLinesPerCreditedEvent) {
  testing::LogCapture log;
  testing::PinnedClock clock(at("2026-12-20T07:00:04+01:00"));
  State state(stderrLog());
  state.handleEvent({"co\"ding", at("2022-01-05T10:00:00+01:00")});
  state.handleEvent({"B", at("2022-01-05T10:00:42.5+01:00")});
  EXPECT_EQ(
      log.text(),
      R"({"level":"debug","time":"2026-12-20T07:00:04+01:00","message":"Handle New Event"})"
      "\n"
      R"({"level":"debug","time":"2026-12-20T07:00:04+01:00","message":"Handle New Event"})"
      "\n"
      R"({"level":"debug","Duration":42,"LastEventName":"co\"ding","time":"2026-12-20T07:00:04+01:00","message":"Calculatet Duration for last event"})"
      "\n"
      R"({"level":"debug","Day Duration":42,"Day":"05.01.22","typ":"co\"ding","time":"2026-12-20T07:00:04+01:00","message":"Add Duration to Day"})"
      "\n");
}

// The sink affects the lines alone: the 42 s are credited all the same.
TEST(StateLogTest, ANullSinkWritesNothing) {
  testing::LogCapture log;
  State state(nullLog());
  state.handleEvent({"A", at("2022-01-05T10:00:00+01:00")});
  state.handleEvent({"B", at("2022-01-05T10:00:42+01:00")});
  EXPECT_EQ(testing::dumpTable(state.currentState()), "A/05.01.22=42");
  EXPECT_EQ(log.text(), "");
}

}  // namespace
}  // namespace lomvar
