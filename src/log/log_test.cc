/*
 * Checks the writing side of the log: which bytes reach the output and which time they carry.
 * Where whole lines are compared, a pinned clock fixes the stamp and a capture collects the
 * output. The thread test has no pinned clock and matches each line against a pattern instead. The
 * last test covers fatal, which ends its process and therefore runs as a death test.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/support.h"

namespace lomvar::log {
namespace {

using lomvar::testing::at;
using lomvar::testing::LogCapture;
using lomvar::testing::PinnedClock;

TEST(LogWriteTest, WritesOneStampedLine) {
  PinnedClock clock(at("2026-12-20T07:00:04+01:00"));
  LogCapture capture;
  write(Level::info, "Start Lomvar Service");
  write(Level::debug, "Calculatet Duration for last event",
        {{"Duration", 5}, {"LastEventName", "a\"b"}});
  EXPECT_EQ(capture.text(),
            "{\"level\":\"info\",\"time\":\"2026-12-20T07:00:04+01:00\","
            "\"message\":\"Start Lomvar Service\"}\n"
            "{\"level\":\"debug\",\"Duration\":5,\"LastEventName\":\"a\\\"b\","
            "\"time\":\"2026-12-20T07:00:04+01:00\",\"message\":\"Calculatet Duration for last "
            "event\"}\n");
}

TEST(LogWriteTest, TimeIsTheMomentOfWriting) {
  PinnedClock clock(at("2026-12-20T07:00:04+01:00"));
  LogCapture capture;
  write(Level::info, "a");
  // One thread writes both lines, so this also shows that the time text kept per thread is renewed
  // when the second changes.
  clock.set(at("2026-12-20T07:00:05+01:00"));
  write(Level::info, "b");
  EXPECT_EQ(capture.text(),
            "{\"level\":\"info\",\"time\":\"2026-12-20T07:00:04+01:00\",\"message\":\"a\"}\n"
            "{\"level\":\"info\",\"time\":\"2026-12-20T07:00:05+01:00\",\"message\":\"b\"}\n");
}

TEST(LogWriteTest, RawDataGoesOutUnchanged) {
  LogCapture capture;
  writeRaw("2026/12/20 06:00:04 http: one\n");
  // The length 5 takes in the zero byte and 0xff, so the data must neither end at the zero nor be
  // escaped. The first piece has 30 bytes, which makes 35 in all.
  writeRaw(std::string("two\0\xff", 5));
  EXPECT_EQ(capture.text(), std::string("2026/12/20 06:00:04 http: one\ntwo\0\xff", 35));
}

TEST(LogWriteTest, SetOutputFdReturnsThePreviousOne) {
  LogCapture capture;  // installs its own descriptor
  // Until the second call puts the capture's descriptor back, a logged line would go to standard
  // error.
  const int mine = setOutputFd(2);
  EXPECT_NE(mine, 2);
  EXPECT_EQ(setOutputFd(mine), 2);
}

TEST(LogWriteTest, LinesFromManyThreadsArriveWhole) {
  // The pattern below is tied to this count: it takes a single digit for the thread and the eight
  // letters a to h for the padding.
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  LogCapture capture;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([t] {
      // A long value makes each line large enough for torn writes to show.
      const std::string padding(300, 'a' + t);
      for (int i = 0; i < kLines; ++i) {
        write(Level::info, "concurrent", {{"thread", t}, {"seq", i}, {"pad", padding}});
      }
    });
  }
  for (auto& th : threads) th.join();

  // Group 3 is the first letter of the padding, and \3{299} asks for 299 more of the same, so a
  // line with another thread's padding mixed in does not match.
  const std::regex shape(
      "\\{\"level\":\"info\",\"thread\":([0-9]),\"seq\":([0-9]+),\"pad\":\"([a-h])\\3{299}\","
      "\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})\","
      "\"message\":\"concurrent\"\\}");
  const std::string text = capture.text();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> got = lomvar::testing::lines(text);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kThreads * kLines));
  // The seq expected next from each thread. Lines of different threads may mix in any order, but a
  // lost, doubled or swapped line of one thread breaks its count.
  std::vector<int> next(kThreads, 0);
  for (const std::string& l : got) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, shape)) << l;
    const int t = std::stoi(m[1].str());
    // The pattern also admits 8 and 9, which would index past the end of next.
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(m[3].str()[0], 'a' + t);
    // Each thread's lines come in the order it wrote them.
    EXPECT_EQ(std::stoi(m[2].str()), next[t]) << l;
    next[t] = std::stoi(m[2].str()) + 1;
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines) << "thread " << t;
}

// A regular expression that matches s literally.
std::string literal(std::string_view s) {
  std::string out;
  for (char c : s) {
    // The death test reads its expected output as a regular expression, in which the braces of a
    // JSON line would be operators.
    if (std::string_view(".[]{}()\\*+?^$|").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

TEST(LogFatalDeathTest, WritesItsLineAndExits) {
  const Instant t = at("2026-12-20T07:00:04+01:00");
  // The block runs in a child process, so the changed descriptor does not affect this one. It must
  // be 2 there, because the death test matches what the child writes to standard error.
  EXPECT_EXIT(
      {
        setOutputFd(2);
        PinnedClock clock(t);
        fatal("gone");
      },
      ::testing::ExitedWithCode(1),
      literal(
          "{\"level\":\"fatal\",\"time\":\"2026-12-20T07:00:04+01:00\",\"message\":\"gone\"}\n"));
}

}  // namespace
}  // namespace lomvar::log
