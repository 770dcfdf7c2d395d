// Runs of the report tool in process, at a fixed now: what a command writes for the options.
#include "report/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/support.h"

namespace lomvar::report {
namespace {

// What one run left behind: the status and error lines that runReport gave back, and the bytes
// that reached its descriptor.
struct Ran {
  RunResult result;
  std::string out;
};

// Runs o with a file in a temporary directory in place of standard output, without colour and 100
// columns wide, so that neither the terminal nor the clock changes the expected text.
Ran run(const Options& o, const char* now) {
  testing::TempDir dir;
  const int fd = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Ran r;
  {
    // The block ends out's life before the descriptor is closed and the file is read back, so
    // nothing can still want to write to fd by then.
    Output out(fd);
    r.result = runReport(o, out, {testing::at(now), false, 100});
  }
  ::close(fd);
  r.out = testing::readFile(dir.file("out"));
  return r;
}

TEST(ReportRunTest, NowCountsTodaysPartOfTheRunningTimeByTheDayRule) {
  testing::TempDir dir;
  // mail runs from 20:00 to 23:00. No event follows coding, so it still runs at 01:00: two hours,
  // 7200 seconds.
  testing::writeFile(dir.file("eventlog"),
                     "2026-12-19T20:00:00+01:00;mail\r\n2026-12-19T23:00:00+01:00;coding\r\n");
  Options o;
  o.command = "now";
  o.format = Format::json;
  o.eventlog = dir.file("eventlog");
  const Ran whole = run(o, "2026-12-20T01:00:00+01:00");
  EXPECT_EQ(whole.result.status, 0) << whole.result.errors;
  // By the service's rule the running time counts on the day it began: none of it today.
  EXPECT_EQ(whole.out,
            "{\"tag\":\"coding\",\"since\":\"2026-12-19T23:00:00+01:00\",\"seconds\":7200,"
            "\"today_seconds\":0,\"forgotten_stop\":false}\n");
  // With splitDays the same two hours are cut at midnight: 23:00 to 24:00 stays with the 19th, and
  // 00:00 to 01:00 gives today's 3600 seconds.
  o.splitDays = true;
  const Ran split = run(o, "2026-12-20T01:00:00+01:00");
  EXPECT_EQ(split.out,
            "{\"tag\":\"coding\",\"since\":\"2026-12-19T23:00:00+01:00\",\"seconds\":7200,"
            "\"today_seconds\":3600,\"forgotten_stop\":false}\n");
  // Today's figure takes in the other tag too: at 23:30, 3:00 of mail and 0:30 of coding make
  // 3:30.
  o.splitDays = false;
  o.format = Format::table;
  const Ran text = run(o, "2026-12-19T23:30:00+01:00");
  EXPECT_EQ(text.out, "coding 0:30 since 23:00, today 3:30\n");
}

// A running activity longer than check's limit is probably a stop that was not sent: now says so.
TEST(ReportRunTest, NowSaysSoWhenTheActivityRunsLongerThanTheLimit) {
  testing::TempDir dir;
  testing::writeFile(dir.file("eventlog"),
                     "2026-12-19T08:00:00+01:00;mail\r\n2026-12-19T09:00:00+01:00;coding\r\n");
  Options o;
  o.command = "now";
  o.eventlog = dir.file("eventlog");
  // The first two rows fix the edge: exactly 12 hours is within the limit and one second more is
  // over it, though both print as 12:00. In the third row the activity began on an earlier day, so
  // its start is written in full and today is 0:00. The last three give one state in the three
  // formats.
  const struct {
    const char* now;
    int64_t limit;
    Format format;
    const char* out;
  } cases[] = {
      {"2026-12-19T21:00:00+01:00", 12 * 3600, Format::table,
       "coding 12:00 since 09:00, today 13:00\n"},
      {"2026-12-19T21:00:01+01:00", 12 * 3600, Format::table,
       "coding 12:00 since 09:00, today 13:00 (longer than 12:00: a forgotten stop?)\n"},
      {"2026-12-20T10:00:00+01:00", 12 * 3600, Format::table,
       "coding 25:00 since 2026-12-19T09:00:00+01:00, today 0:00 (longer than 12:00: a forgotten "
       "stop?)\n"},
      {"2026-12-19T13:00:00+01:00", 3 * 3600, Format::table,
       "coding 4:00 since 09:00, today 5:00 (longer than 3:00: a forgotten stop?)\n"},
      {"2026-12-19T13:00:00+01:00", 3 * 3600, Format::json,
       "{\"tag\":\"coding\",\"since\":\"2026-12-19T09:00:00+01:00\",\"seconds\":14400,"
       "\"today_seconds\":18000,\"forgotten_stop\":true}\n"},
      {"2026-12-19T13:00:00+01:00", 3 * 3600, Format::csv,
       "tag,since,seconds,today_seconds,forgotten_stop\r\n"
       "coding,2026-12-19T09:00:00+01:00,14400,18000,true\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    // o is shared by the rows, so limit and format are both set anew for each.
    o.longIntervalSeconds = c.limit;
    o.format = c.format;
    const Ran r = run(o, c.now);
    EXPECT_EQ(r.result.status, 0) << r.result.errors;
    EXPECT_EQ(r.out, c.out);
  }
}

// --to alone runs from the first event, --from alone to today; the timesheet's columns follow.
TEST(ReportRunTest, ARangeWithOneEndRunsFromTheFirstEventOrToToday) {
  testing::TempDir dir;
  // An event with nothing after the semicolon ends the activity before it: a gets 1:00 on the 15th
  // and b gets 0:30 on the 17th.
  testing::writeFile(dir.file("eventlog"),
                     "2026-12-15T09:00:00+01:00;a\r\n2026-12-15T10:00:00+01:00;\r\n"
                     "2026-12-17T09:00:00+01:00;b\r\n2026-12-17T09:30:00+01:00;\r\n");
  Options o;
  o.command = "days";
  o.eventlog = dir.file("eventlog");
  // The end day belongs to the range and keeps its column though it has no time. b's half hour on
  // the 17th falls outside.
  o.to = "2026-12-16";
  const Ran upTo = run(o, "2026-12-18T12:00:00+01:00");
  EXPECT_EQ(upTo.result.status, 0) << upTo.result.errors;
  EXPECT_EQ(upTo.out,
            "Days · from the first event to 2026-12-16 · events in time order\n"
            "tag    2026-12-15  2026-12-16  total\n"
            "a            1:00           -   1:00\n"
            "total        1:00           -   1:00\n");
  // to has to go first, or the range would be the 16th alone. With no end given, the last column
  // is the day of now, the 18th.
  o.to.clear();
  o.from = "2026-12-16";
  const Ran since = run(o, "2026-12-18T12:00:00+01:00");
  EXPECT_EQ(since.result.status, 0) << since.result.errors;
  EXPECT_EQ(since.out,
            "Days · 2026-12-16 to 2026-12-18 · events in time order\n"
            "tag    2026-12-16  2026-12-17  2026-12-18  total\n"
            "b               -        0:30           -   0:30\n"
            "total           -        0:30           -   0:30\n");
}

}  // namespace
}  // namespace lomvar::report
