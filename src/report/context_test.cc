// The running activity's note: shown apart only where the range holds today and the filter
// takes its tag.
#include "report/context.h"

#include <gtest/gtest.h>

#include "support/support.h"

namespace lomvar::report {
namespace {

// Each case changes only the range and the tag filter; the clock and the running activity stay
// fixed. From 09:30 to 12:00 is 9000 seconds, shown as 2:30.
TEST(ContextTest, TheRunningActivityIsMentionedOnlyWhereTheRangeHoldsToday) {
  ReportContext context;
  context.now = testing::at("2026-12-20T12:00:00+01:00");
  // Set by hand beside now, because runningNote tests the range against today and uses now only
  // for the elapsed time.
  context.today = *parseIsoDate("2026-12-20");
  Event running;
  running.name = "coding";
  running.eventTimestamp = testing::at("2026-12-20T09:30:00+01:00");
  context.facts.running = running;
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
  // The week before today and a filter for another tag both silence the note, while the pattern c*
  // still admits coding.
  for (const auto& c : cases) {
    context.range = {*parseIsoDate(c.from), *parseIsoDate(c.to), false, ""};
    context.options.tags = c.tags;
    EXPECT_EQ(runningNote(context), c.note) << c.from;
  }
}

}  // namespace
}  // namespace lomvar::report
