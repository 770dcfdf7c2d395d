/*
 * Checks the plain-text lines in two steps: first the pure plainLine() on a table of times and
 * texts, then plain() through a real sink. The second step needs a pinned clock, because plain()
 * takes the time itself, and a capture, because stderrLog() writes to a file descriptor.
 */
#include "log/plain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace lomvar::log {
namespace {

using lomvar::testing::at;

TEST(PlainLineTest, Table) {
  struct Case {
    std::string name;
    std::string time;
    std::string text;
    std::string out;
  };
  // The time column carries its own offset, so the expected date and hour are the ones written
  // there, whatever the zone of the machine. Only a missing final line feed is added: "" and "\n"
  // both give the bare prefix and one line feed, while "a\n\n" keeps both of its own.
  const std::vector<Case> cases = {
      {"accept error", "2026-12-20T06:00:04+01:00",
       "http: Accept error: accept tcp [::]:8080: accept4: too many open files; retrying in 5ms",
       "2026/12/20 06:00:04 http: Accept error: accept tcp [::]:8080: accept4: too many open "
       "files; retrying in 5ms\n"},
      {"final line feed kept, not doubled", "2026-12-20T06:00:04+01:00", "done\n",
       "2026/12/20 06:00:04 done\n"},
      {"empty text", "2026-12-20T06:00:04+01:00", "", "2026/12/20 06:00:04 \n"},
      {"lone line feed", "2026-12-20T06:00:04+01:00", "\n", "2026/12/20 06:00:04 \n"},
      {"further lines unchanged", "2026-12-20T06:00:04+01:00", "first\nsecond",
       "2026/12/20 06:00:04 first\nsecond\n"},
      {"two line feeds at the end stay", "2026-12-20T06:00:04+01:00", "a\n\n",
       "2026/12/20 06:00:04 a\n\n"},
      {"single digits padded", "2022-01-05T01:02:03+01:00", "x", "2022/01/05 01:02:03 x\n"},
      {"end of year", "2022-12-31T23:59:59+01:00", "x", "2022/12/31 23:59:59 x\n"},
      {"in its own offset, not UTC", "2022-01-05T23:30:00-05:00", "x", "2022/01/05 23:30:00 x\n"},
      {"UTC", "2022-01-05T23:30:00Z", "x", "2022/01/05 23:30:00 x\n"},
      {"summer time", "2022-07-01T00:15:00+02:00", "x", "2022/07/01 00:15:00 x\n"},
      {"early year padded to four digits", "0999-03-04T05:06:07Z", "x", "0999/03/04 05:06:07 x\n"},
      {"fraction cut", "2022-01-05T14:03:07.999+01:00", "x", "2022/01/05 14:03:07 x\n"},
      {"bytes unchanged", "2022-01-05T14:03:07Z", "\"\\\xff\t", "2022/01/05 14:03:07 \"\\\xff\t\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plainLine(c.text, at(c.time)), c.out);
  }
}

// The first text lacks a line feed and the second has one, yet both come out as one line. The
// levels leave no trace, since stderrLog() is made without the journal's prefixes.
TEST(PlainTest, WritesThroughItsSinkAtTheCurrentTime) {
  lomvar::testing::PinnedClock clock(at("2026-12-20T06:00:04+01:00"));
  lomvar::testing::LogCapture capture;
  plain(stderrLog(), Level::error, "http: one");
  // One second later, to show that the time is read at each call.
  clock.set(at("2026-12-20T06:00:05+01:00"));
  plain(stderrLog(), Level::warn, "http: two\n");
  EXPECT_EQ(capture.text(), "2026/12/20 06:00:04 http: one\n2026/12/20 06:00:05 http: two\n");
}

}  // namespace
}  // namespace lomvar::log
