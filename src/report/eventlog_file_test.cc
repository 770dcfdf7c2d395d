// The event log changed under a reader: every reader of the report tool (the replay in file
// order, in time order, now's fast scan, check's raw lines) says that it changed while it was
// read, and exits by that message, never by a signal; an append is no change.
#include "report/eventlog_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "report/check.h"
#include "report/file_source.h"
#include "report/recent_source.h"
#include "report/totals.h"
#include "support/support.h"

namespace lomvar::report {
namespace {

// 60,000 events over the days up to 2026-12-20: some 1.7 MB, more than the readers' first read.
std::string bigLog(const char* tag) {
  std::string out;
  Instant t = testing::at("2026-11-01T08:00:00+01:00");
  for (int i = 0; i < 60000; ++i) {
    t.unixSeconds += 41;
    out += formatRfc3339(t) + ";" + tag + (i % 7 == 0 ? "" : "x") + "\r\n";
  }
  return out;
}

enum class Reader { fileOrder, timeOrder, recent, check };

// Replays path with reader, calling hook as lines are read; the refusal's text, or "".
std::string replayWith(Reader reader, const std::string& path, const ReadHook& hook) {
  const Instant now = testing::at("2026-12-20T12:00:00+01:00");
  TotalsSetup setup;
  setup.range.all = true;
  Totals totals(setup);
  ReplayFacts facts;
  std::optional<SourceError> error;
  switch (reader) {
    case Reader::fileOrder:
    case Reader::timeOrder:
      error = replayFile(path, totals, facts, {false, now, reader == Reader::timeOrder, hook});
      break;
    case Reader::recent:
      error = replayRecent(path, *parseIsoDate("2026-12-20"), {}, totals, facts, hook);
      break;
    case Reader::check: {
      CheckSetup check;
      check.now = now;
      check.range.all = true;
      Checker checker(check);
      error = replayFile(path, checker, facts, {false, now, false, hook});
      break;
    }
  }
  if (!error) return "";
  EXPECT_EQ(error->status, 1);
  return error->text;
}

TEST(EventlogFileTest, AFileCutReplacedOrRewrittenWhileItIsReadIsRefused) {
  const std::string log = bigLog("coding");
  const std::string other = bigLog("review");
  ASSERT_EQ(log.size(), other.size());
  const struct {
    const char* what;
    // What happens to the file at path once a reader has handed on the given line.
    std::function<void(const std::string& path)> change;
    int64_t atLine;
    std::string why;                // "": no change that matters
    bool seenAfterTheRead = false;  // the change comes after a one-pass read: no refusal then
  } cases[] = {
      {"cut to nothing (> eventlog)",
       [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 0), 0); }, 10,
       "it is shorter now than what was read"},
      {"cut to its half",
       [&](const std::string& path) {
         ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(log.size() / 2)), 0);
       },
       10, "it is shorter now than what was read"},
      {"another file renamed over it",
       [&](const std::string& path) {
         testing::writeFile(path + ".new", other);
         ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
       },
       10, "another file is at its path now"},
      {"rewritten in place with other lines of the same length (cp over it)",
       [&](const std::string& path) { testing::writeFile(path, other); }, 10,
       "its first bytes are not the ones it had"},
      {"a line deep in the file rewritten once it was read",
       [&](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY);
         const std::string line = other.substr(log.size() / 2, 40);
         ASSERT_EQ(::pwrite(fd, line.data(), line.size(), static_cast<off_t>(log.size() / 2)),
                   static_cast<ssize_t>(line.size()));
         ::close(fd);
       },
       60000, "its lines are not the same from one read to the next", true},
      {"lines appended (the service at work)",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
         const std::string line = "2026-12-20T11:00:00+01:00;mail\r\n";
         ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
         ::close(fd);
       },
       10, ""},
  };
  const struct {
    Reader reader;
    const char* name;
    bool onePass;
  } readers[] = {{Reader::fileOrder, "file order", true},
                 {Reader::timeOrder, "time order", false},
                 {Reader::recent, "now's scan", true},
                 {Reader::check, "check's raw lines, then the replay", true}};
  for (const auto& c : cases) {
    for (const auto& r : readers) {
      SCOPED_TRACE(std::string(c.what) + ", " + r.name);
      testing::TempDir dir;
      const std::string path = dir.file("eventlog");
      testing::writeFile(path, log);
      bool done = false;
      const std::string refusal = replayWith(r.reader, path, [&](int64_t line) {
        if (done || line != c.atLine) return;
        done = true;
        c.change(path);
      });
      EXPECT_TRUE(done);
      const bool refused = !c.why.empty() && !(c.seenAfterTheRead && r.onePass);
      EXPECT_EQ(refusal, refused ? "the event log " + path + " changed while it was read (" +
                                       c.why + "); run the report again"
                                 : "");
    }
  }
}

}  // namespace
}  // namespace lomvar::report
