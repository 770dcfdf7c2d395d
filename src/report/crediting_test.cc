#include "report/crediting.h"

#include <gtest/gtest.h>

#include <vector>

#include "report/file_source.h"
#include "support/support.h"
#include "time/rfc3339.h"
#include "tracking/replay.h"
#include "tracking/state.h"

namespace lomvar::report {
namespace {

using testing::at;

std::string pieces(const char* start, const char* end, const DayRule& rule) {
  Interval i;
  i.tag = "x";
  i.start = at(start);
  i.end = at(end);
  i.seconds = elapsedSeconds(difference(i.end, i.start));
  std::string out;
  creditInterval(i, rule, [&](Day d, int64_t s) {
    out += (out.empty() ? "" : " ") + isoDate(d) + "=" + std::to_string(s);
  });
  return out;
}

TEST(CreditingTest, DaysOfAnIntervalUnderEachRule) {
  const date::time_zone* kolkata = date::locate_zone("Asia/Kolkata");
  const date::time_zone* berlin = date::locate_zone("Europe/Berlin");
  const struct {
    const char *start, *end;
    DayRule rule;
    const char* expected;
  } cases[] = {
      // The service's rule: everything on the start's date in its written offset.
      {"2022-01-05T20:00:00+01:00", "2022-01-07T02:00:00+01:00", {}, "2022-01-05=108000"},
      {"2022-01-05T23:30:00Z", "2022-01-06T01:00:00+01:00", {}, "2022-01-05=1800"},
      {"2022-01-05T10:00:00+01:00", "2022-01-05T09:00:00+01:00", {}, "2022-01-05=-3600"},
      // Split at each midnight of the start's offset; the pieces add up.
      {"2022-01-05T20:00:00+01:00",
       "2022-01-07T02:00:00+01:00",
       {nullptr, true},
       "2022-01-05=14400 2022-01-06=86400 2022-01-07=7200"},
      {"2022-01-05T23:00:00+05:30",
       "2022-01-06T00:30:00+05:30",
       {nullptr, true},
       "2022-01-05=3600 2022-01-06=1800"},
      {"2022-01-05T10:00:00+01:00",
       "2022-01-05T09:00:00+01:00",
       {nullptr, true},
       "2022-01-05=-3600"},
      {"2022-01-05T10:00:00+01:00", "2022-01-05T10:00:00+01:00", {nullptr, true}, "2022-01-05=0"},
      // Days in a zone: 20:00 in Berlin is 00:30 the next day in Kolkata, whose midnight is 19:30.
      {"2022-01-05T20:00:00+01:00",
       "2022-01-05T21:00:00+01:00",
       {kolkata, false},
       "2022-01-06=3600"},
      {"2022-01-05T18:00:00+01:00",
       "2022-01-05T20:00:00+01:00",
       {kolkata, true},
       "2022-01-05=5400 2022-01-06=1800"},
      // The night of the clock change in Berlin has 25 hours; an interval over it splits so.
      {"2026-10-24T12:00:00+02:00",
       "2026-10-26T00:00:00+01:00",
       {berlin, true},
       "2026-10-24=43200 2026-10-25=90000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " " + c.end);
    EXPECT_EQ(pieces(c.start, c.end, c.rule), c.expected);
  }
}

// The report's default totals equal the service's own replay of the same file, tag by tag and
// day by day, whatever the offsets, the order and the names.
TEST(CreditingTest, DefaultTotalsAreTheServiceReplays) {
  testing::TempDir dir;
  const std::string path = dir.file("eventlog");
  testing::writeFile(path,
                     "2026-03-28T22:00:00+01:00;coding\r\n"
                     "2026-03-29T03:30:00+02:00;Kaffee ☕\r\n"
                     "2026-03-29T03:00:00+02:00;coding\n"
                     "2026-03-29T10:00:00.9+05:30;a;b\r\n"
                     "2026-03-29T10:00:02.1+05:30;\r\n"
                     "2026-03-30T09:00:00Z;coding\r\n"
                     "2026-03-31T09:00:00Z;Nothing\r\n"
                     "2026-04-02T09:00:00Z;coding\r\n");
  class Table : public ReplaySink {
   public:
    void interval(const Interval& i) override {
      table[std::string(i.tag)][dayKey(i.start)] += i.seconds;
    }
    StateTable table;
  } sink;
  ReplayFacts facts;
  ASSERT_FALSE(replayFile(path, sink, facts, {}));
  State service(nullLog());
  ASSERT_FALSE(readEvents(path, [&](int64_t, const Event& e) { service.handleEvent(e); }).refusal);
  EXPECT_EQ(testing::dumpTable(sink.table), testing::dumpTable(service.currentState()));
  EXPECT_EQ(testing::dumpTable(sink.table),
            "Kaffee ☕/29.03.26=-1800 Nothing/31.03.26=172800 a/29.03.26=1 coding/28.03.26=16200 "
            "coding/29.03.26=12600 coding/30.03.26=86400");
  ASSERT_TRUE(facts.running);
  EXPECT_EQ(facts.running->name, "coding");
  EXPECT_EQ(facts.runningLine, 8);
}

}  // namespace
}  // namespace lomvar::report
