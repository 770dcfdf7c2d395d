/*
 * Runs small event logs through a replay into a Checker and compares the findings as "line kind"
 * text, so that order and line numbers are tested but the wording is not. The current time is
 * fixed in each setup, which keeps the future finding independent of the day the tests run.
 * check() does this for a given log and range, and the tests with tables of cases share it.
 */
#include "report/check.h"

#include <gtest/gtest.h>

#include "report/calendar.h"
#include "support/support.h"

namespace lomvar::report {
namespace {

TEST(CheckTest, EachKindOfFindingWithItsLine) {
  testing::TempDir dir;
  const std::string path = dir.file("eventlog");
  testing::writeFile(path,
                     "2026-03-28T20:00:00+01:00;Coding\r\n"   // 1: runs 14 h
                     "2026-03-29T10:00:00+02:00;coding \r\n"  // 2: across the change
                     "2026-03-29T09:00:00+02:00;Nothing\r\n"  // 3: an hour earlier
                     "2026-03-29T12:00:00+02:00;a;b\r\n"      // 4: holds ";", runs to 2099
                     "2099-01-01T00:00:00Z;\r\n");            // 5: in the future
  CheckSetup setup;
  setup.now = testing::at("2026-12-19T12:00:00+01:00");
  setup.range.all = true;
  setup.zone = date::locate_zone("Europe/Berlin");
  Checker checker(setup);
  ReplayFacts facts;
  ASSERT_FALSE(replayFile(path, checker, facts, {}));
  std::string got;
  for (const Finding& f : checker.findings()) got += std::to_string(f.line) + " " + f.kind + "\n";
  EXPECT_EQ(got,
            "1 long\n1 clock-change\n3 order\n3 nothing\n4 semicolon\n4 long\n4 clock-change\n"
            "5 future\n1 similar\n");
  // A single finding takes the singular in the closing line.
  EXPECT_EQ(findingsText({{3, "order", "x"}}, 5), "line 3: order: x\n1 finding in 5 events.\n");
}

TEST(CheckTest, ACleanLogHasNoFindings) {
  testing::TempDir dir;
  const std::string path = dir.file("eventlog");
  testing::writeFile(path,
                     "2026-12-19T09:00:00+01:00;a\r\n2026-12-19T10:00:00+01:00;b\r\n"
                     "2026-12-19T11:00:00+01:00;\r\n");
  CheckSetup setup;
  setup.now = testing::at("2026-12-19T12:00:00+01:00");
  setup.range.all = true;
  Checker checker(setup);
  ReplayFacts facts;
  ASSERT_FALSE(replayFile(path, checker, facts, {}));
  EXPECT_TRUE(checker.findings().empty());
}

// The findings of check over the event log text, as "line kind" lines, and the events counted.
std::pair<std::string, int64_t> check(const std::string& log, DateRange range) {
  testing::TempDir dir;
  const std::string path = dir.file("eventlog");
  testing::writeFile(path, log);
  CheckSetup setup;
  setup.now = testing::at("2026-12-20T12:00:00+01:00");
  setup.range = range;
  Checker checker(setup);
  ReplayFacts facts;
  // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function with a
  // result cannot do.
  EXPECT_FALSE(replayFile(path, checker, facts, {}));
  std::string got;
  for (const Finding& f : checker.findings()) got += std::to_string(f.line) + " " + f.kind + "\n";
  return {got, checker.events()};
}

TEST(CheckTest, ARangeIsLookedAtAndCountedAlone) {
  const std::string log =
      "2026-12-07T09:00:00+01:00;a;b\r\n"      // 1: last week but one, holds ";"
      "2026-12-07T20:00:00+01:00;Nothing\r\n"  // 2: "Nothing" credited a week
      "2026-12-14T09:00:00+01:00;coding\r\n"   // 3: last week
      "2026-12-14T10:00:00+01:00;review\r\n"   // 4
      "2026-12-14T10:00:00+01:00;alpha\r\n"    // 5: review replaced at the same instant
      "2026-12-14T12:00:00+01:00;\r\n";        // 6
  const DateRange lastWeek{*parseIsoDate("2026-12-14"), *parseIsoDate("2026-12-20"), false, ""};
  const auto [findings, events] = check(log, lastWeek);
  EXPECT_EQ(findings, "4 replaced\n");
  EXPECT_EQ(events, 4);
  DateRange all;
  all.all = true;
  EXPECT_EQ(check(log, all).first, "1 semicolon\n2 long\n2 nothing\n4 replaced\n");
  EXPECT_EQ(check(log, all).second, 6);
}

// The second case shows that a stop at the same instant replaces a tag as another tag does; in the
// third the same tag comes again and nothing is lost.
TEST(CheckTest, AReplacedTagIsAFindingAndARepeatedOneIsNot) {
  DateRange all;
  all.all = true;
  const struct {
    const char* log;
    const char* findings;
  } cases[] = {
      {"2026-12-14T10:00:00+01:00;beta\n2026-12-14T10:00:00+01:00;alpha\n"
       "2026-12-14T11:00:00+01:00;\n",
       "1 replaced\n"},
      {"2026-12-14T10:00:00+01:00;beta\n2026-12-14T10:00:00+01:00;\n", "1 replaced\n"},
      {"2026-12-14T10:00:00+01:00;beta\n2026-12-14T10:00:00+01:00;beta\n"
       "2026-12-14T11:00:00+01:00;\n",
       ""},
      // Within the same second but not the same instant: credited 0 s all the same, but not
      // replaced.
      {"2026-12-14T10:00:00.2+01:00;beta\n2026-12-14T10:00:00.7+01:00;alpha\n"
       "2026-12-14T11:00:00+01:00;\n",
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.log, all).first, c.findings) << c.log;
}

// Year 26 is the last event and has no later neighbour, so the rule for years before 1970 catches
// it. 2016 lies ten years from both neighbours; its year finding comes after order and long
// because it waits for the third event. In the last case the years differ by one, which is not
// far.
TEST(CheckTest, AYearFarFromTheEventsAroundItIsAFinding) {
  DateRange all;
  all.all = true;
  const struct {
    const char* log;
    const char* findings;
  } cases[] = {
      {"2026-12-14T09:00:00+01:00;a\n0026-12-14T10:00:00+01:00;b\n", "2 order\n2 year\n"},
      {"2026-12-14T09:00:00+01:00;a\n2016-12-14T10:00:00+01:00;b\n"
       "2026-12-14T11:00:00+01:00;\n",
       "2 order\n2 long\n2 year\n"},
      // A history that begins years ago: the first event has only a later neighbour.
      {"2016-12-14T09:00:00+01:00;a\n2016-12-14T10:00:00+01:00;\n"
       "2026-12-15T10:00:00+01:00;b\n2026-12-15T11:00:00+01:00;\n",
       ""},
      {"2025-12-31T23:00:00+01:00;a\n2026-01-01T01:00:00+01:00;b\n"
       "2026-01-01T02:00:00+01:00;\n",
       ""},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.log, all).first, c.findings) << c.log;
}

}  // namespace
}  // namespace lomvar::report
