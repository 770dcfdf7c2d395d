// The running activity's note: shown apart only where the range holds today and the filter
// takes its tag; the heading names the range and the order the events are credited in.
#include "report/context.h"

#include <gtest/gtest.h>

#include "support/support.h"

namespace lomvar::report {
namespace {

// The activity starts at 09:30 and now is 12:00, so a shown note must say 9000 seconds, written
// 2:30.
TEST(ContextTest, TheRunningActivityIsMentionedOnlyWhereTheRangeHoldsToday) {
  ReportContext context;
  context.now = testing::at("2026-12-20T12:00:00+01:00");
  // Set by hand, because runningNote compares the range with today and does not work it out from
  // now.
  context.today = *parseIsoDate("2026-12-20");
  Event running;
  running.name = "coding";
  running.eventTimestamp = testing::at("2026-12-20T09:30:00+01:00");
  context.facts.running = running;
  // The rows differ from the first in one thing each: a range that ends before today, a tag filter
  // that does not match, and a pattern, "c*", that does.
  const struct {
    const char* from;
    const char* to;
    std::vector<std::string> tags;
    const char* note;
  } cases[] = {
      {"2026-12-14",
       "2026-12-20",
       {},
       "Running, not counted: coding since 2026-12-20T09:30:00+01:00 (2:30 so far)"},
      {"2026-12-07", "2026-12-13", {}, ""},
      {"2026-12-14", "2026-12-20", {"review"}, ""},
      {"2026-12-14",
       "2026-12-20",
       {"c*"},
       "Running, not counted: coding since 2026-12-20T09:30:00+01:00 (2:30 so far)"},
  };
  for (const auto& c : cases) {
    // The label stays empty because the note never reads it.
    context.range = {*parseIsoDate(c.from), *parseIsoDate(c.to), false, ""};
    context.filter = TagFilter(c.tags, {});
    EXPECT_EQ(runningNote(context), c.note) << c.from;
  }
}

// The rows also cover when the label is shown: "this-week" appears in brackets, but a label
// holding " to " does not, nor does the one for all days.
TEST(ContextTest, EveryHeadingNamesItsOrder) {
  const Day from = *parseIsoDate("2026-12-14"), to = *parseIsoDate("2026-12-20");
  // In the last row the fifth value of the range sets fromFirst, so its INT64_MIN start must never
  // reach the text. The all-days row has zeros for dates that are likewise not printed.
  const struct {
    Order order;
    bool fromService;
    DateRange range;
    const char* heading;
  } cases[] = {
      {Order::time,
       false,
       {from, to, false, "this-week"},
       "Days · 2026-12-14 to 2026-12-20 (this-week) · events in time order"},
      {Order::file,
       false,
       {from, to, false, "this-week"},
       "Days · 2026-12-14 to 2026-12-20 (this-week) · events in file order"},
      {Order::file,
       true,
       {from, to, false, "this-week"},
       "Days · 2026-12-14 to 2026-12-20 (this-week) · from http://localhost:8080 · events in file "
       "order, as the service credits them"},
      {Order::time, false, {0, 0, true, "all"}, "Days · all days · events in time order"},
      {Order::time,
       false,
       {from, to, false, "2026-12-14 to today"},
       "Days · 2026-12-14 to 2026-12-20 · events in time order"},
      {Order::time,
       false,
       {INT64_MIN, to, false, "the first event to 2026-12-20", true},
       "Days · from the first event to 2026-12-20 · events in time order"},
  };
  for (const auto& c : cases) {
    ReportContext context;
    context.order = c.order;
    // Set for every row, though only the fromService row expects it in the heading: the flag
    // decides whether the address is shown, not the presence of one.
    context.options.url = "http://localhost:8080";
    context.fromService = c.fromService;
    context.range = c.range;
    EXPECT_EQ(heading(context, "Days"), c.heading);
  }
}

}  // namespace
}  // namespace lomvar::report
