// Runs of the report tool in process, at a fixed now: what a command writes for the options.
#include "report/report.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/support.h"

namespace lomvar::report {
namespace {

struct Ran {
  RunResult result;
  std::string out;
};

Ran run(const Options& o, const char* now) {
  testing::TempDir dir;
  const int fd = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  Ran r;
  {
    Output out(fd);
    r.result = runReport(o, out, {testing::at(now), false, 100});
  }
  ::close(fd);
  r.out = testing::readFile(dir.file("out"));
  return r;
}

TEST(ReportRunTest, NowCountsTodaysPartOfTheRunningTimeByTheDayRule) {
  testing::TempDir dir;
  testing::writeFile(dir.file("eventlog"),
                     "2026-12-19T20:00:00+01:00;mail\r\n2026-12-19T23:00:00+01:00;coding\r\n");
  Options o;
  o.command = Command::now;
  o.format = Format::json;
  o.eventlog = dir.file("eventlog");
  const Ran whole = run(o, "2026-12-20T01:00:00+01:00");
  EXPECT_EQ(whole.result.status, 0) << whole.result.errors;
  // By the service's rule the running time counts on the day it began: none of it today.
  EXPECT_EQ(whole.out,
            "{\"tag\":\"coding\",\"since\":\"2026-12-19T23:00:00+01:00\",\"seconds\":7200,"
            "\"today_seconds\":0}\n");
  o.splitDays = true;
  const Ran split = run(o, "2026-12-20T01:00:00+01:00");
  EXPECT_EQ(split.out,
            "{\"tag\":\"coding\",\"since\":\"2026-12-19T23:00:00+01:00\",\"seconds\":7200,"
            "\"today_seconds\":3600}\n");
  o.splitDays = false;
  o.format = Format::table;
  const Ran text = run(o, "2026-12-19T23:30:00+01:00");
  EXPECT_EQ(text.out, "coding 0:30 since 23:00, today 3:30\n");
}

}  // namespace
}  // namespace lomvar::report
