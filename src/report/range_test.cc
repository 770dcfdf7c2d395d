/*
 * Checks how range names and --from/--to become days, which requests are refused and with what
 * words, and how the log's day keys are read. Today is a fixed date passed in, so the results do
 * not depend on when the tests run. Days are compared as ISO text, which makes a failure show
 * dates rather than day numbers.
 */
#include "report/range.h"

#include <gtest/gtest.h>

namespace lomvar::report {
namespace {

TEST(RangeTest, NamedRangesAroundAFixedToday) {
  // Being a Saturday, it tells the two week starts apart: a Monday week runs from the 14th to the
  // 20th, a Sunday week from the 13th to the 19th, with today as its last day.
  const Day today = *parseIsoDate("2026-12-19");  // a Saturday
  // The rows sit on the seams: 2020-W01 begins in 2019, 2026-W53 ends in 2027, and February has 29
  // days in 2024 but 28 in 2023. The empty name stands for this-week.
  const struct {
    const char* range;  // as given on the command line
    WeekStart start;
    const char* from;
    const char* to;
  } cases[] = {
      {"today", WeekStart::monday, "2026-12-19", "2026-12-19"},
      {"yesterday", WeekStart::monday, "2026-12-18", "2026-12-18"},
      {"", WeekStart::monday, "2026-12-14", "2026-12-20"},
      {"this-week", WeekStart::sunday, "2026-12-13", "2026-12-19"},
      {"last-week", WeekStart::monday, "2026-12-07", "2026-12-13"},
      {"this-month", WeekStart::monday, "2026-12-01", "2026-12-31"},
      {"last-month", WeekStart::monday, "2026-11-01", "2026-11-30"},
      {"this-year", WeekStart::monday, "2026-01-01", "2026-12-31"},
      {"last-year", WeekStart::monday, "2025-01-01", "2025-12-31"},
      {"2026-W51", WeekStart::monday, "2026-12-14", "2026-12-20"},
      {"2026-W53", WeekStart::monday, "2026-12-28", "2027-01-03"},  // 2026 has 53 ISO weeks
      {"2020-W01", WeekStart::monday, "2019-12-30", "2020-01-05"},
      {"2024-02", WeekStart::monday, "2024-02-01", "2024-02-29"},
      {"2023-02", WeekStart::monday, "2023-02-01", "2023-02-28"},
      {"2026-03-29", WeekStart::monday, "2026-03-29", "2026-03-29"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const RangeResult r = resolveRange(c.range, "", "", today, c.start);
    // ASSERT rather than EXPECT, since the lines below dereference the range; the message shows
    // the refusal.
    ASSERT_TRUE(r.range) << r.error;
    EXPECT_FALSE(r.range->all);
    EXPECT_EQ(isoDate(r.range->from), c.from);
    EXPECT_EQ(isoDate(r.range->to), c.to);
  }
  // January: last month is in the year before.
  const RangeResult jan =
      resolveRange("last-month", "", "", *parseIsoDate("2027-01-05"), WeekStart::monday);
  EXPECT_EQ(isoDate(jan.range->from), "2026-12-01");
  EXPECT_EQ(isoDate(jan.range->to), "2026-12-31");
  // Only the flag is checked, as from and to mean nothing when it is set.
  EXPECT_TRUE(resolveRange("all", "", "", today, WeekStart::monday).range->all);
}

TEST(RangeTest, FromToAndRefusals) {
  const Day today = *parseIsoDate("2026-12-19");
  const RangeResult r = resolveRange("", "2026-11-30", "2026-12-02", today, WeekStart::monday);
  ASSERT_TRUE(r.range);
  EXPECT_EQ(isoDate(r.range->from), "2026-11-30");
  EXPECT_EQ(isoDate(r.range->to), "2026-12-02");
  // The last day belongs to the range and the day after does not.
  EXPECT_TRUE(r.range->holds(*parseIsoDate("2026-12-02")));
  EXPECT_FALSE(r.range->holds(*parseIsoDate("2026-12-03")));
  // --from alone runs to today; --to alone from the first event on.
  const RangeResult from = resolveRange("", "2026-12-01", "", today, WeekStart::monday);
  ASSERT_TRUE(from.range);
  EXPECT_EQ(isoDate(from.range->from), "2026-12-01");
  EXPECT_EQ(isoDate(from.range->to), "2026-12-19");
  EXPECT_FALSE(from.range->openStart());
  const RangeResult to = resolveRange("", "", "2026-12-02", today, WeekStart::monday);
  ASSERT_TRUE(to.range);
  EXPECT_TRUE(to.range->fromFirst);
  EXPECT_TRUE(to.range->openStart());
  EXPECT_EQ(isoDate(to.range->to), "2026-12-02");
  // The year 26 stands in for a day far before the events: an open start must hold it too.
  EXPECT_TRUE(to.range->holds(*parseIsoDate("0026-12-02")));
  EXPECT_TRUE(to.range->holds(*parseIsoDate("2026-12-02")));
  EXPECT_FALSE(to.range->holds(*parseIsoDate("2026-12-03")));
  // Some rows have the right shape but name nothing real: 2027 has only 52 ISO weeks, and February
  // no 30th. "all" is a good name and is refused only because dates come with it.
  const struct {
    const char *range, *from, *to, *error;
  } bad[] = {
      {"2026-W54", "", "", "unknown range \"2026-W54\""},
      {"2027-W53", "", "", "unknown range \"2027-W53\""},
      {"2026-13", "", "", "unknown range \"2026-13\""},
      {"2026-02-30", "", "", "unknown range \"2026-02-30\""},
      {"week", "", "", "unknown range \"week\""},
      {"all", "2026-01-01", "2026-01-02", "give a range or --from/--to, not both"},
      {"", "2026-12-20", "", "--from 2026-12-20 is after today (2026-12-19): give --to as well"},
      {"", "", "2026-1-01", "--to \"2026-1-01\" is not a date like 2026-12-19"},
      {"", "2026-1-01", "2026-01-02", "--from \"2026-1-01\" is not a date like 2026-12-19"},
      {"", "2026-01-02", "2026-01-01", "--to 2026-01-01 is before --from 2026-01-02"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.range);
    const RangeResult r = resolveRange(b.range, b.from, b.to, today, WeekStart::monday);
    EXPECT_FALSE(r.range);
    // Only the beginning is compared, so the list of accepted names that ends the "unknown range"
    // message can grow without touching these rows.
    EXPECT_EQ(r.error.substr(0, std::string(b.error).size()), b.error);
  }
}

TEST(RangeTest, DayKeysReadAsThisCentury) {
  EXPECT_EQ(isoDate(*dayFromKey("05.01.22")), "2022-01-05");
  EXPECT_EQ(isoDate(*dayFromKey("29.02.24")), "2024-02-29");
  // A key needs two digits for day, month and year, with dots between, and must be a real date:
  // 2023 has no 29 February.
  for (const char* bad : {"29.02.23", "5.01.22", "05-01-22", "05.01.2022", "aa.bb.cc", ""}) {
    EXPECT_FALSE(dayFromKey(bad)) << bad;
  }
}

}  // namespace
}  // namespace lomvar::report
