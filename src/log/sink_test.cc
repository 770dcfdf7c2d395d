/*
 * Runs FdLog against real file descriptors and compares the bytes that arrive. Most tests write
 * through an OnFile, which pairs an FdLog with a temporary file, and read that file back; those
 * that compare times pin the clock first. The rest cover what lies around the sink: how the
 * journal is recognised from JOURNAL_STREAM, how the process-wide test log is redirected, and how
 * fatal() ends the process, which needs a child process to observe.
 */
#include "log/sink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "log/plain.h"
#include "support/support.h"
#include "tracking/held_lines.h"

namespace lomvar {
namespace {

using log::Level;
using testing::at;
using testing::PinnedClock;

// An FdLog on a fresh file, and what was written to it.
class OnFile {
 public:
  // The file is opened inside dir_ and its descriptor handed to log, so both must exist by then;
  // the members' order of declaration sees to that.
  explicit OnFile(bool journal)
      : fd_(::open(dir_.file("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
        log(fd_, journal) {}
  // An FdLog does not own its descriptor, so it is closed here, before dir_ is destroyed.
  ~OnFile() { ::close(fd_); }
  std::string text() const { return testing::readFile(dir_.file("log")); }

 private:
  // Members are initialised in this order, dir_, fd_, log, whatever the initialiser list says.
  // Moving log up to the other public members would hand it an fd_ that has no value yet.
  testing::TempDir dir_;
  int fd_;

 public:
  FdLog log;
};

// Fields keep the order they are given in, between "level" and "time", and the quote in a"b is
// escaped.
TEST(LogWriteTest, WritesOneStampedLine) {
  PinnedClock clock(at("2026-12-20T07:00:04+01:00"));
  OnFile out(false);
  out.log.write(Level::info, "Start Lomvar Service");
  out.log.write(Level::debug, "Calculatet Duration for last event",
                {{"Duration", 5}, {"LastEventName", "a\"b"}});
  // The time text is kept per thread and reused within a second, as for the two lines above; a new
  // second must make it anew.
  clock.set(at("2026-12-20T07:00:05+01:00"));
  out.log.write(Level::info, "b");
  EXPECT_EQ(out.text(),
            "{\"level\":\"info\",\"time\":\"2026-12-20T07:00:04+01:00\","
            "\"message\":\"Start Lomvar Service\"}\n"
            "{\"level\":\"debug\",\"Duration\":5,\"LastEventName\":\"a\\\"b\","
            "\"time\":\"2026-12-20T07:00:04+01:00\",\"message\":\"Calculatet Duration for last "
            "event\"}\n"
            "{\"level\":\"info\",\"time\":\"2026-12-20T07:00:05+01:00\",\"message\":\"b\"}\n");
}

// The bytes of each kind of output at each level, to the journal and elsewhere: the journal's
// get the priority prefix before each line, and are otherwise the same bytes.
TEST(LogWriteTest, ThePriorityPrefixOnlyWhenTheOutputIsTheJournal) {
  PinnedClock clock(at("2026-12-20T07:00:04+01:00"));
  const std::string time = R"("time":"2026-12-20T07:00:04+01:00")";
  const struct {
    Level level;
    const char* name;
    const char* prefix;
  } levels[] = {
      {Level::trace, "trace", "<7>"}, {Level::debug, "debug", "<7>"},
      {Level::info, "info", "<6>"},   {Level::warn, "warn", "<4>"},
      {Level::error, "error", "<3>"}, {Level::fatal, "fatal", "<2>"},
      {Level::panic, "panic", "<2>"},
  };
  for (const auto& l : levels) {
    SCOPED_TRACE(l.name);
    const std::string line =
        "{\"level\":\"" + std::string(l.name) + "\",\"n\":1," + time + ",\"message\":\"m\"}\n";
    // Text of two lines gets two prefixes in the journal, where each line is an entry of its own,
    // but only one date, since plain() stamps the text as a whole. Held lines must carry the same
    // prefixes as lines written directly.
    for (const bool journal : {false, true}) {
      SCOPED_TRACE(journal ? "to the journal" : "elsewhere");
      const std::string p = journal ? l.prefix : "";
      OnFile out(journal);
      out.log.write(l.level, "m", {{"n", 1}});
      log::plain(out.log, l.level, "http: first\nsecond");
      HeldLines held(out.log);
      held.write(l.level, "m", {{"n", 1}});
      held.write(l.level, "m", {{"n", 1}});
      held.flush();
      EXPECT_EQ(out.text(), p + line + p + "2026/12/20 07:00:04 http: first\n" + p + "second\n" +
                                p + line + p + line);
      EXPECT_EQ(out.log.linePrefix(l.level), p);
    }
  }
}

TEST(LogWriteTest, BytesGoOutUnchanged) {
  for (const bool journal : {false, true}) {
    OnFile out(journal);
    out.log.writeBytes("Usage of lomvar:\n");
    // The length is given because the text holds a zero byte, at which a plain literal would end.
    // The total below is 17 + 5 + 5 = 27 bytes.
    out.log.writeBytes(std::string("two\0\xff", 5));
    out.log.writeLines("made\n");
    EXPECT_EQ(out.text(), std::string("Usage of lomvar:\ntwo\0\xffmade\n", 27));
  }
}

// JOURNAL_STREAM names the journal by the device and inode of its stream: only the descriptor
// open on that very file is the journal.
TEST(LogWriteTest, TheJournalIsTheStreamThatJournalStreamNames) {
  testing::TempDir dir;
  const int fd = ::open(dir.file("stream").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int other = ::open(dir.file("other").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  const std::string dev = std::to_string(st.st_dev), ino = std::to_string(st.st_ino);
  const char* before = ::getenv("JOURNAL_STREAM");
  // Copied into a string, because the pointer from getenv() may not outlive the setenv() calls
  // below.
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  // Only the exact "DEVICE:INODE" of fd counts. An extra digit still parses but names another
  // stream. Without a colon the device is read up to the end and no inode follows; an empty part
  // holds no number. In "INODE:1" and "INODEx" the number stops before the end of the text, and
  // the parser takes neither a sign nor a leading space.
  const struct {
    std::optional<std::string> value;
    bool journal;
  } cases[] = {
      {std::nullopt, false},
      {dev + ":" + ino, true},
      {dev + ":" + ino + "0", false},
      {dev + "1:" + ino, false},
      {"", false},
      {dev, false},
      {dev + ":", false},
      {":" + ino, false},
      {dev + ":" + ino + ":1", false},
      {dev + ":" + ino + "x", false},
      {"-" + dev + ":" + ino, false},
      {dev + ": " + ino, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("(unset)"));
    if (c.value) {
      ::setenv("JOURNAL_STREAM", c.value->c_str(), 1);
    } else {
      ::unsetenv("JOURNAL_STREAM");
    }
    EXPECT_EQ(log::isJournalStream(fd), c.journal);
    // The second file is open at the same time, so its inode differs from the one named.
    EXPECT_FALSE(log::isJournalStream(other));
  }
  // Puts the variable back as it was, so that later tests in this process see their own
  // environment.
  if (saved) {
    ::setenv("JOURNAL_STREAM", saved->c_str(), 1);
  } else {
    ::unsetenv("JOURNAL_STREAM");
  }
  ::close(fd);
  ::close(other);
}

TEST(LogWriteTest, SetOutputFdReturnsThePreviousOne) {
  testing::LogCapture capture;  // installs its own descriptor
  // Swaps the capture's descriptor for standard error and back; the line written afterwards must
  // land in the capture again.
  const int mine = log::setOutputFd(2);
  EXPECT_NE(mine, 2);
  EXPECT_EQ(log::setOutputFd(mine), 2);
  stderrLog().write(Level::info, "captured");
  EXPECT_NE(capture.text().find("\"message\":\"captured\"}\n"), std::string::npos);
}

TEST(LogWriteTest, LinesFromManyThreadsArriveWhole) {
  constexpr int kThreads = 8;
  constexpr int kLines = 2000;
  OnFile out(true);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &out] {
      // A long value makes each line large enough for torn writes to show.
      const std::string padding(300, 'a' + t);
      for (int i = 0; i < kLines; ++i) {
        out.log.write(Level::info, "concurrent", {{"thread", t}, {"seq", i}, {"pad", padding}});
      }
    });
  }
  for (auto& th : threads) th.join();

  // The pad is one letter followed by 299 repeats of that same letter, 300 in all, so bytes of
  // another thread's line inside it break the match. One digit and the letters a to h are enough
  // for 8 threads.
  const std::regex shape(
      "<6>\\{\"level\":\"info\",\"thread\":([0-9]),\"seq\":([0-9]+),\"pad\":\"([a-h])\\3{299}\","
      "\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})\","
      "\"message\":\"concurrent\"\\}");
  const std::string text = out.text();
  // Checked first, as back() must not be called on an empty string.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const std::vector<std::string> got = testing::lines(text);
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kThreads * kLines));
  std::vector<int> next(kThreads, 0);
  for (const std::string& l : got) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, shape)) << l;
    const int t = std::stoi(m[1].str());
    // Stops here if the number is too large, because it indexes next below.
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
    // The expected line is full of characters with a meaning in a pattern: "{" becomes "\{" and
    // the "+" of the offset "\+".
    if (std::string_view(".[]{}()\\*+?^$|").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The block runs in a child process, so neither the exit nor the pinned clock touches this one.
// fatal() leaves through _exit(), which flushes no stdio buffers; the line still arrives because
// FdLog hands it straight to write().
TEST(LogFatalDeathTest, WritesItsLineToItsSinkAndExits) {
  const Instant t = at("2026-12-20T07:00:04+01:00");
  EXPECT_EXIT(
      {
        FdLog out(STDERR_FILENO, false);
        PinnedClock clock(t);
        fatal(out, "gone", {{"error", "x"}});
      },
      ::testing::ExitedWithCode(1),
      literal("{\"level\":\"fatal\",\"error\":\"x\",\"time\":\"2026-12-20T07:00:04+01:00\","
              "\"message\":\"gone\"}\n"));
}

}  // namespace
}  // namespace lomvar
