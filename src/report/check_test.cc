#include "report/check.h"

#include <gtest/gtest.h>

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
  checker.scanSemicolons(path, INT64_MAX);
  std::string got;
  for (const Finding& f : checker.findings()) got += std::to_string(f.line) + " " + f.kind + "\n";
  EXPECT_EQ(got,
            "1 long\n1 clock-change\n1 similar\n3 order\n3 nothing\n4 long\n4 clock-change\n"
            "4 semicolon\n5 future\n");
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
  checker.scanSemicolons(path, INT64_MAX);
  EXPECT_TRUE(checker.findings().empty());
}

}  // namespace
}  // namespace lomvar::report
