// Local times at the clocks' changes, zone by zone: a change of two hours (Antarctica/Troll), of
// one (Europe/Berlin) and of thirty minutes (Australia/Lord_Howe). A time the clocks skip and one
// they show twice are refused with both readings, whatever the size of the change; the times
// around them are read with the offset in force.
#include "event/local_time.h"

#include <gtest/gtest.h>

#include <string>

#include "event/time_text.h"
#include "support/support.h"

namespace lomvar::event {
namespace {

TEST(LocalTimeTest, RefusesTimesTheClocksSkipOrRepeatWithBothReadingsInEveryZone) {
  const struct {
    const char* zone;
    const char* typed;
    const char* sent;  // "" when refused
    const char* refusal;
  } cases[] = {
      // Troll: from +00:00 to +02:00 at 01:00 UTC on the last Sunday of March, and back in
      // October.
      {"Antarctica/Troll", "2026-03-29 00:59:59", "2026-03-29T00:59:59Z", ""},
      {"Antarctica/Troll", "2026-03-29 02:00", "",
       "there is no 2026-03-29 02:00:00 in the local time zone (Antarctica/Troll): the clocks go "
       "forward from 01:00 to 03:00 that day; give the offset: 2026-03-29T02:00+00:00 (04:00 on "
       "the clocks after the change) or 2026-03-29T02:00+02:00 (00:00 on the clocks before it)"},
      {"Antarctica/Troll", "2026-03-29 03:00", "2026-03-29T03:00:00+02:00", ""},
      {"Antarctica/Troll", "2026-10-25 00:59:59", "2026-10-25T00:59:59+02:00", ""},
      {"Antarctica/Troll", "2026-10-25 01:00", "",
       "2026-10-25 01:00:00 comes twice in the local time zone (Antarctica/Troll): the clocks go "
       "back from 03:00 to 01:00 that day; give the offset: 2026-10-25T01:00+02:00 (the first "
       "time) or 2026-10-25T01:00+00:00 (the second)"},
      {"Antarctica/Troll", "2026-10-25 02:30:15", "",
       "2026-10-25 02:30:15 comes twice in the local time zone (Antarctica/Troll): the clocks go "
       "back from 03:00 to 01:00 that day; give the offset: 2026-10-25T02:30:15+02:00 (the first "
       "time) or 2026-10-25T02:30:15+00:00 (the second)"},
      {"Antarctica/Troll", "2026-10-25 03:00", "2026-10-25T03:00:00Z", ""},
      // Berlin: one hour, at 01:00 UTC.
      {"Europe/Berlin", "2026-03-29 02:30", "",
       "there is no 2026-03-29 02:30:00 in the local time zone (Europe/Berlin): the clocks go "
       "forward from 02:00 to 03:00 that day; give the offset: 2026-03-29T02:30+01:00 (03:30 on "
       "the clocks after the change) or 2026-03-29T02:30+02:00 (01:30 on the clocks before it)"},
      {"Europe/Berlin", "2026-03-29T03:00", "2026-03-29T03:00:00+02:00", ""},
      {"Europe/Berlin", "2026-10-25 02:00:00,5", "",
       "2026-10-25 02:00:00 comes twice in the local time zone (Europe/Berlin): the clocks go back "
       "from 03:00 to 02:00 that day; give the offset: 2026-10-25T02:00:00.5+02:00 (the first "
       "time) or 2026-10-25T02:00:00.5+01:00 (the second)"},
      {"Europe/Berlin", "2026-10-25 01:59:59", "2026-10-25T01:59:59+02:00", ""},
      {"Europe/Berlin", "2026-10-25 03:00", "2026-10-25T03:00:00+01:00", ""},
      {"Europe/Berlin", "2026-12-18 09:00", "2026-12-18T09:00:00+01:00", ""},
      // Lord Howe: thirty minutes; back from +11:00 to +10:30 on the first Sunday of April at
      // 02:00, forward again on the first Sunday of October at 02:00.
      {"Australia/Lord_Howe", "2026-04-05 01:29", "2026-04-05T01:29:00+11:00", ""},
      {"Australia/Lord_Howe", "2026-04-05 01:45", "",
       "2026-04-05 01:45:00 comes twice in the local time zone (Australia/Lord_Howe): the clocks "
       "go back from 02:00 to 01:30 that day; give the offset: 2026-04-05T01:45+11:00 (the first "
       "time) or 2026-04-05T01:45+10:30 (the second)"},
      {"Australia/Lord_Howe", "2026-04-05 02:00", "2026-04-05T02:00:00+10:30", ""},
      {"Australia/Lord_Howe", "2026-10-04 02:15", "",
       "there is no 2026-10-04 02:15:00 in the local time zone (Australia/Lord_Howe): the clocks "
       "go forward from 02:00 to 02:30 that day; give the offset: 2026-10-04T02:15+10:30 (02:45 "
       "on the clocks after the change) or 2026-10-04T02:15+11:00 (01:45 on the clocks before "
       "it)"},
      {"Australia/Lord_Howe", "2026-10-04 02:30", "2026-10-04T02:30:00+11:00", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.typed);
    TimeContext context;
    context.now = testing::at("2027-01-01T12:00:00Z");
    context.zone = date::locate_zone(c.zone);
    TypedTime t;
    const std::optional<std::string> refused = readTime(c.typed, context, t);
    EXPECT_EQ(refused.value_or(""), c.refusal);
    if (!refused) {
      EXPECT_EQ(t.text, c.sent);
    }
  }
}

// A time of day on today's date in those zones: today's change in the zone is what counts.
TEST(LocalTimeTest, ATimeOfDayOnTheDayOfAChangeIsReadInThatDaysClocks) {
  TimeContext context;
  context.zone = date::locate_zone("Australia/Lord_Howe");
  context.now = testing::at("2026-04-05T12:00:00+10:30");
  TypedTime t;
  EXPECT_EQ(readTime("1:45", context, t).value_or(""),
            "2026-04-05 01:45:00 comes twice in the local time zone (Australia/Lord_Howe): the "
            "clocks go back from 02:00 to 01:30 that day; give the offset: 2026-04-05T01:45+11:00 "
            "(the first time) or 2026-04-05T01:45+10:30 (the second)");
  ASSERT_FALSE(readTime("yesterday 1:45", context, t));
  EXPECT_EQ(t.text, "2026-04-04T01:45:00+11:00");
  ASSERT_FALSE(readTime("9", context, t));
  EXPECT_EQ(t.text, "2026-04-05T09:00:00+10:30");
  ASSERT_FALSE(readTime("-12h", context, t));
  EXPECT_EQ(t.text, "2026-04-05T00:30:00+11:00");
}

}  // namespace
}  // namespace lomvar::event
