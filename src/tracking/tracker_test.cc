#include "tracking/tracker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "support/support.h"
#include "time/rfc3339.h"

namespace lomvar {
namespace {

using testing::at;

// Members are built in the order they are declared, so dir has to stay before tracker, whose path
// is formed from it. The tracker starts empty and reads nothing until a test calls
// readStateFromFile.
class EventlogTest : public ::testing::Test {
 protected:
  // A fresh, empty tracker for the event log at path.
  void fresh(const std::string& path) { tracker = std::make_unique<Tracker>(path, stderrLog()); }
  // The path passed on is a reference into the tracker about to be replaced. That works because
  // make_unique copies it into the new Tracker before the assignment destroys the old one; path
  // must not be used after that assignment.
  void fresh() { fresh(tracker->eventlogPath()); }
  std::string stored() const { return testing::readFile(tracker->eventlogPath()); }
  std::string table() const { return testing::dumpTable(*tracker); }
  std::string last() const { return testing::lastEventName(*tracker); }

  testing::TempDir dir;
  testing::LogCapture log;
  std::unique_ptr<Tracker> tracker = std::make_unique<Tracker>(dir.file("eventlog"), stderrLog());
};

// The fraction of a second is cut, not rounded (07.6 becomes 07), and the offset stays as it was
// given, Z included.
TEST(EventLineTest, Format) {
  EXPECT_EQ(eventLine({"coding", at("2022-01-05T14:03:07.6+01:00")}),
            "2022-01-05T14:03:07+01:00;coding\r\n");
  EXPECT_EQ(eventLine({"", at("2022-01-05T14:03:07Z")}), "2022-01-05T14:03:07Z;\r\n");
  // eventLine writes a semicolon in the name as it is; turning such an event away is left to
  // whyNotStorable, which the tracker asks before it stores anything.
  EXPECT_EQ(eventLine({"a;b", at("2022-01-05T14:03:07-05:30")}),
            "2022-01-05T14:03:07-05:30;a;b\r\n");
}

TEST_F(EventlogTest, AddEventAppendsThenCredits) {
  ASSERT_FALSE(tracker->addEvent({"A", at("2022-01-05T10:00:00+01:00")}));
  ASSERT_FALSE(tracker->addEvent({"B", at("2022-01-05T10:00:30.7+01:00")}));
  EXPECT_EQ(stored(), "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:00:30+01:00;B\r\n");
  // 30.7 s pass between the events and 30 are credited. B has no entry yet, because its interval
  // is still open.
  EXPECT_EQ(table(), "A/05.01.22=30");
  struct stat st {};
  ASSERT_EQ(::stat(tracker->eventlogPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u & ~static_cast<unsigned>(umask(umask(0))));
}

// A sink that keeps what reaches it, one entry for each call: a group of events gives one.
class Pieces final : public LogSink {
 public:
  void write(log::Level level, std::string_view message,
             std::initializer_list<log::Field> fields) override {
    std::string line;
    log::appendLine(line, level, message, fields, coarseNow());
    writeLines(line);
  }
  void writeLines(std::string_view lines) override {
    const std::lock_guard lock(mutex_);
    got_.emplace_back(lines);
  }
  void writeText(log::Level, std::string_view text) override { writeLines(text); }
  std::vector<std::string> got() {
    const std::lock_guard lock(mutex_);
    return got_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> got_;
};

// The state's lines reach the sink the tracker was given, and nothing else: those of an event in
// one piece, those of the replay likewise.
TEST_F(EventlogTest, TheLinesOfAnEventReachTheTrackersSinkInOnePiece) {
  Pieces sink;
  Tracker t(dir.file("other"), sink);
  ASSERT_FALSE(t.addEvent({"a", at("2022-01-05T10:00:00+01:00")}));
  ASSERT_FALSE(t.addEvent({"b", at("2022-01-05T10:01:00+01:00")}));
  ASSERT_EQ(sink.got().size(), 2u);
  EXPECT_EQ(testing::lines(sink.got()[0]).size(), 1u);  // the first event credits nothing
  const std::vector<std::string> lines = testing::lines(sink.got()[1]);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[1].find("\"LastEventName\":\"a\""), std::string::npos) << lines[1];

  Tracker replayed(t.eventlogPath(), sink);
  (void)replayed.readStateFromFile();
  ASSERT_EQ(sink.got().size(), 3u);
  EXPECT_EQ(testing::lines(sink.got()[2]).size(), 4u);
  EXPECT_EQ(log.text(), "") << "nothing goes around the tracker's sink";
}

TEST_F(EventlogTest, AddEventWritesTheLinesOfOneEventTogether) {
  ASSERT_FALSE(tracker->addEvent({"A", at("2022-01-05T10:00:00+01:00")}));
  ASSERT_FALSE(tracker->addEvent({"B", at("2022-01-05T10:00:30+01:00")}));
  // One line for A, which credits nothing, and three for B.
  EXPECT_EQ(testing::lines(log.text()).size(), 4u);
}

TEST_F(EventlogTest, AddEventRefusesNamesThatCannotBeStored) {
  ASSERT_FALSE(tracker->addEvent({"A", at("2022-01-05T10:00:00+01:00")}));
  const std::string before = stored();
  const Instant t = at("2022-01-05T11:00:00+01:00");
  // Time text (25 bytes), ";", name and CR may take 65,535 bytes before the line feed.
  const std::string longest(65535 - 25 - 2, 'x');
  const struct {
    const char* what;
    std::string name;
    const char* refusal;
  } cases[] = {
      {"line feed", "a\nb", "event name holds a carriage return or a line feed"},
      {"carriage return", "a\rb", "event name holds a carriage return or a line feed"},
      {"semicolon", "a;b",
       "event name holds a \";\", which the eventlog reads as the end of the name"},
      {"one byte too long", longest + "x",
       "event name too long: its eventlog line would pass 65535 bytes"},
  };
  // A refused event must leave no trace in the file, the totals or the last event. A therefore
  // stays the running activity through all the rows, and its interval is still open for the event
  // stored after the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto refusal = tracker->addEvent({c.name, t});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, c.refusal);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(table(), "");
    EXPECT_EQ(last(), "A");
  }

  // The longest storable name goes in, and the replay reads it back.
  ASSERT_FALSE(tracker->addEvent({longest, t}));
  ASSERT_FALSE(tracker->addEvent({"B", at("2022-01-05T11:00:05+01:00")}));
  // The longest line takes 25 + 1 + 65,508 + 2 = 65,536 bytes with its line end, and the line for
  // B takes 25 + 1 + 1 + 2 = 29.
  EXPECT_EQ(stored().size(), before.size() + 65536 + 29);
  fresh();
  (void)tracker->readStateFromFile();
  // A ran from 10:00 to 11:00, so the refused events in between did not cut its interval short;
  // the long name ran for 5 s.
  EXPECT_EQ(table(), "A/05.01.22=3600 " + longest + "/05.01.22=5");
}

TEST_F(EventlogTest, FailedAppendCreditsNothing) {
  // The directory is missing, so the file can be neither opened nor created.
  fresh(dir.file("missing/eventlog"));
  // update credits without storing. It gives the state a running event, so that a wrongly credited
  // B would show up as 3,600 s for A.
  tracker->update([](State& s) { s.handleEvent({"A", at("2022-01-05T10:00:00+01:00")}); });
  try {
    (void)tracker->addEvent({"B", at("2022-01-05T11:00:00+01:00")});
    FAIL() << "no AppendError";
  } catch (const AppendError& e) {
    EXPECT_EQ(std::string(e.what()),
              "open " + tracker->eventlogPath() + ": no such file or directory");
  }
  EXPECT_EQ(table(), "");
  EXPECT_EQ(last(), "A");
}

TEST_F(EventlogTest, EmptyPathFailsToAppend) {
  fresh("");
  EXPECT_THROW((void)tracker->addEvent({"A", at("2022-01-05T10:00:00+01:00")}), AppendError);
}

TEST_F(EventlogTest, ReplayRebuildsTheTable) {
  // One byte more than the 65,535 a line may hold before its line feed.
  const std::string overLong(65536, 'y');
  // The replay accepts more than addEvent would store: a name with a semicolon is read up to it,
  // and one that still ends in a carriage return is kept that way. In the row with offsets,
  // 01:30+01:00 is 00:30 UTC, one hour after the start, and the day is that of the UTC start.
  // After an over-long line nothing more is read, so B stays the last event and gets no total.
  const struct {
    const char* what;
    std::string file;
    const char* table;
    const char* last;
  } cases[] = {
      {"CR LF lines",
       "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:00:30+01:00;B\r\n"
       "2022-01-05T10:01:30+01:00;A\r\n",
       "A/05.01.22=30 B/05.01.22=60", "A"},
      {"LF only, last line without a line end",
       "2022-01-05T10:00:00+01:00;A\n2022-01-05T10:00:30+01:00;B\n2022-01-05T10:01:30+01:00;C",
       "A/05.01.22=30 B/05.01.22=60", "C"},
      {"a name with ';' counts up to it",
       "2022-01-05T10:00:00+01:00;a;b\r\n2022-01-05T10:00:30+01:00;\r\n", "a/05.01.22=30", ""},
      {"an empty name credits nothing after it",
       "2022-01-05T10:00:00+01:00;\r\n2022-01-05T10:00:30+01:00;A\r\n"
       "2022-01-05T10:00:40+01:00;B\r\n",
       "A/05.01.22=10", "B"},
      {"offsets written in the file decide the day",
       "2022-01-05T23:30:00Z;A\r\n2022-01-06T01:30:00+01:00;B\r\n", "A/05.01.22=3600", "B"},
      {"only a CR before the LF is dropped",
       "2022-01-05T10:00:00+01:00;A\r\r\n2022-01-05T10:00:30+01:00;B\r\n", "A\r/05.01.22=30", "B"},
      {"an over-long line ends the replay",
       "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:00:30+01:00;B\r\n" + overLong +
           "\r\n2022-01-05T10:00:40+01:00;C\r\n",
       "A/05.01.22=30", "B"},
      {"an over-long last line ends the replay",
       "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:00:30+01:00;B\r\n" + overLong, "A/05.01.22=30",
       "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row needs an empty tracker, or the totals of the row before would be added to its own.
    fresh();
    testing::writeFile(tracker->eventlogPath(), c.file);
    (void)tracker->readStateFromFile();
    EXPECT_EQ(table(), c.table);
    EXPECT_EQ(last(), c.last);
    EXPECT_EQ(stored(), c.file) << "the replay writes nothing back";
  }
}

// No event log yet is an ordinary start: no totals and no log line.
TEST_F(EventlogTest, ReplayOfAMissingFileLeavesTheTableEmpty) {
  (void)tracker->readStateFromFile();
  EXPECT_EQ(table(), "");
  EXPECT_EQ(log.text(), "");
}

TEST_F(EventlogTest, OverLongLineIsReportedWithItsLineNumber) {
  testing::PinnedClock clock(at("2026-12-20T07:00:04+01:00"));
  testing::writeFile(tracker->eventlogPath(),
                     "2022-01-05T10:00:00+01:00;A\r\n" + std::string(70000, 'y') + "\n");
  (void)tracker->readStateFromFile();
  const auto logged = testing::lines(log.text());
  // The debug line for A comes first. The warning is the last line because the replay flushes its
  // held lines before it writes any warning.
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(
      logged.back(),
      R"({"level":"warn","error":"line longer than 65535 bytes","Line":2,"time":"2026-12-20T07:00:04+01:00","message":"Replay of eventlog stopped early, later lines are left out"})");
}

// Runs the replay in a child process that must end with status 1; returns what it logged.
std::string fatalReplay(const std::string& path, const std::string& logPath) {
  EXPECT_EXIT(
      {
        testing::PinnedClock clock(at("2026-12-20T07:00:04+01:00"));
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        log::setOutputFd(fd);
        Tracker tracker(path, stderrLog());
        const ReplayOutcome outcome = tracker.readStateFromFile();
        if (outcome.refusal) fatalRefusal(stderrLog(), *outcome.refusal);
        _exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  return testing::readFile(logPath);
}

// Every bad line here has its line end, which is what makes it fatal: the same text at the end of
// the file without one would count as torn and be left out with a warning.
TEST_F(EventlogTest, UnreadableLinesAreFatal) {
  const struct {
    const char* what;
    std::string file;
    std::string lastLine;
  } cases[] = {
      {"a blank line", "2022-01-05T10:00:00+01:00;A\r\n\r\n2022-01-05T10:00:30+01:00;B\r\n",
       R"({"level":"fatal","error":"parsing time \"\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"\" as \"2006\"","TimeString":"","time":"2026-12-20T07:00:04+01:00","message":"Cant parse time from eventlog"})"},
      {"a bad time", "2022-01-05 10:00:00+01:00;A\r\n",
       R"({"level":"fatal","error":"parsing time \"2022-01-05 10:00:00+01:00\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \" 10:00:00+01:00\" as \"T\"","TimeString":"2022-01-05 10:00:00+01:00","time":"2026-12-20T07:00:04+01:00","message":"Cant parse time from eventlog"})"},
      {"no ';' after a good time", "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:00:30+01:00\r\n",
       R"({"level":"fatal","error":"no \";\" between time and name","Line":2,"TimeString":"2022-01-05T10:00:30+01:00","time":"2026-12-20T07:00:04+01:00","message":"Cant parse name from eventlog"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::writeFile(tracker->eventlogPath(), c.file);
    const auto logged = testing::lines(fatalReplay(tracker->eventlogPath(), dir.file("log")));
    ASSERT_FALSE(logged.empty());
    // Lines for events read before the bad one may come first, so only the last line is compared.
    EXPECT_EQ(logged.back(), c.lastLine);
  }
}

TEST_F(EventlogTest, AFileThatCannotBeOpenedIsFatal) {
  // A socket exists for stat() but cannot be opened, even by root.
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = dir.file("sock");
  // Strictly less, which leaves room for the terminating zero. The copy below does not write one;
  // it is there because addr starts out zeroed.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The whole log is compared, so the fatal line must also be the only one.
  EXPECT_EQ(
      fatalReplay(path, dir.file("log")),
      R"({"level":"fatal","error":"open )" + path +
          R"(: no such device or address","time":"2026-12-20T07:00:04+01:00","message":"Cant open file"})"
          "\n");
  ::close(s);
}

TEST_F(EventlogTest, ALastLineWithoutItsLineEnd) {
  testing::PinnedClock clock(at("2026-12-20T07:00:04+01:00"));
  // In the first two rows C counts, and A and C get 60 s each. In the torn rows C is lost, so A
  // runs on from 10:00 to B at 10:02 and gets 120 s.
  const struct {
    const char* what;
    std::string file;
    const char* table;  // after the replay and one more event, B at 10:02
    std::string warning;
    std::string kept;  // of the file, before B
  } cases[] = {
      {"that parses is read, and the next line starts on a line of its own",
       "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:01:00+01:00;C", "A/05.01.22=60 C/05.01.22=60",
       "", "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:01:00+01:00;C\r\n"},
      {"cut between its carriage return and its line feed, the line feed comes first",
       "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:01:00+01:00;C\r",
       "A/05.01.22=60 C/05.01.22=60", "",
       "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:01:00+01:00;C\r\n"},
      {"torn in the time is left out with a warning",
       "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:0", "A/05.01.22=120",
       R"({"level":"warn","error":"parsing time \"2022-01-05T10:0\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"0\" as \"04\"","Line":2,"Text":"2022-01-05T10:0","time":"2026-12-20T07:00:04+01:00","message":"Replay of eventlog left out its last line, which has no line end and cannot be read"})",
       "2022-01-05T10:00:00+01:00;A\r\n"},
      {"torn before the name is left out with a warning",
       "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:01:00+01:00", "A/05.01.22=120",
       R"({"level":"warn","error":"no \";\" between time and name","Line":2,"Text":"2022-01-05T10:01:00+01:00","time":"2026-12-20T07:00:04+01:00","message":"Replay of eventlog left out its last line, which has no line end and cannot be read"})",
       "2022-01-05T10:00:00+01:00;A\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    testing::writeFile(tracker->eventlogPath(), c.file);
    // The capture runs across all rows; starting from this offset keeps the warnings of earlier
    // rows out.
    const std::size_t logged = log.text().size();
    const ReplayOutcome outcome = tracker->readStateFromFile();
    EXPECT_FALSE(outcome.refusal);
    EXPECT_EQ(testing::readFile(tracker->eventlogPath()), c.file) << "the replay only reads";
    // The order matters: the cut works from the outcome of the replay and comes before the next
    // append, so that the new line does not follow a torn piece. It returns nullopt in the rows
    // with nothing torn as well.
    EXPECT_EQ(cutTornLastLine(tracker->eventlogPath(), outcome), std::nullopt);
    std::string warnings;
    for (const std::string& line : testing::lines(log.text().substr(logged))) {
      if (line.find("\"warn\"") != std::string::npos) warnings += line;
    }
    EXPECT_EQ(warnings, c.warning);
    ASSERT_FALSE(tracker->addEvent({"B", at("2022-01-05T10:02:00+01:00")}));
    EXPECT_EQ(stored(), c.kept + "2022-01-05T10:02:00+01:00;B\r\n")
        << "the earlier last line and the new one each stay whole; a torn one is cut off";
    EXPECT_EQ(table(), c.table);
    // The next start reads every line again.
    const std::string tableBefore = table();
    // A second replay that is not refused and gives the same totals shows that the repaired file
    // holds nothing but readable lines.
    fresh();
    EXPECT_FALSE(tracker->readStateFromFile().refusal);
    EXPECT_EQ(table(), tableBefore);
  }
}

// In a child process: with a file size limit just past the file's end, an append is cut short
// (and then fails with EFBIG), as on a full disk.
TEST_F(EventlogTest, AFailedWriteLeavesTheFileAsItWas) {
  ASSERT_FALSE(tracker->addEvent({"A", at("2022-01-05T10:00:00+01:00")}));
  const std::string before = stored();
  // Ends in _exit, so it may only be called inside EXPECT_EXIT. With SIGXFSZ ignored, a write past
  // the limit returns an error instead of killing the child.
  const auto child = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    // The line to be appended takes 25 + 1 + 28 + 2 = 56 bytes and only 10 fit, so the write stops
    // inside it. The hard limit stays unlimited, which lets the soft one be raised again below.
    const rlimit limit{before.size() + 10, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Tracker t(tracker->eventlogPath(), nullLog());
    (void)t.readStateFromFile();
    bool failed = false;
    try {
      (void)t.addEvent({"a-name-longer-than-ten-bytes", at("2022-01-05T10:01:00+01:00")});
    } catch (const AppendError& e) {
      failed = std::string(e.what()) == "write " + t.eventlogPath() + ": file too large";
    }
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &none);
    // The bytes that did fit have to be gone again, or the next event would be appended to a
    // broken line.
    const bool unchanged = testing::readFile(t.eventlogPath()) == before;
    // The next append after the failure goes on from a whole line.
    const bool next =
        !t.addEvent({"B", at("2022-01-05T10:02:00+01:00")}) &&
        testing::readFile(t.eventlogPath()) == before + "2022-01-05T10:02:00+01:00;B\r\n";
    // Status 3 stands for a check that did not hold. _exit leaves at once, without running the
    // destructors of the test's objects in the child.
    _exit(failed && unchanged && next ? 0 : 3);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// --- The queue of the state lock ------------------------------------------------------------

// A report that holds the state lock from its construction until release(), as a long read does,
// on a thread of its own; inside runs first, under the lock.
class HeldRead {
 public:
  explicit HeldRead(const Tracker& t, std::function<void(const State&)> inside = {})
      : thread_([this, &t, inside] {
          t.read([&](const State& s) {
            if (inside) inside(s);
            holding_.count_down();
            release_.wait();
          });
        }) {
    holding_.wait();
  }
  ~HeldRead() { release(); }
  void release() {
    if (thread_.joinable()) {
      release_.count_down();
      thread_.join();
    }
  }

 private:
  std::latch holding_{1};
  std::latch release_{1};
  std::thread thread_;
};

// Callers that queue for the state lock, on threads of their own, each let go once the one before
// it is in the queue, so that the order they queue in is known. Nothing here sleeps or waits for a
// time: a step waits for the tracker to say that a caller queued.
class WriterQueueTest : public ::testing::Test {
 protected:
  WriterQueueTest() {
    tracker.setQueuedHookForTesting([this](std::size_t) {
      const std::lock_guard lock(mutex_);
      ++queued_;
      changed_.notify_all();
    });
  }
  ~WriterQueueTest() override { joinAll(); }

  static Event ev(const std::string& name, int minute) {
    return {name, at("2022-01-05T10:" + std::string(minute < 10 ? "0" : "") +
                     std::to_string(minute) + ":00+01:00")};
  }
  static std::string lineOf(const std::string& name, int minute) {
    return eventLine(ev(name, minute));
  }
  // Waits until n callers in all have queued to wait.
  void untilQueued(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_ >= n; });
  }
  // Runs f on a thread of its own and waits until it has queued.
  void queue(std::function<void()> f) {
    const int n = ++expected_;
    threads_.emplace_back(std::move(f));
    untilQueued(n);
  }
  // Stores e aside, once it is in the queue; its outcome lands in outcomes.
  void queueEvent(const Event& e) {
    Tracker::Outcome& slot = outcomes.emplace_back();
    queue([this, e, &slot] { slot = tracker.store(e); });
  }
  void joinAll() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }
  std::string stored() const { return testing::readFile(tracker.eventlogPath()); }
  std::string table() const { return testing::dumpTable(tracker); }

  testing::TempDir dir;
  Pieces sink;
  Tracker tracker{dir.file("eventlog"), sink};
  std::deque<Tracker::Outcome> outcomes;

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int queued_ = 0;
  int expected_ = 0;
  std::vector<std::thread> threads_;
};

// Events that come while a report holds the lock queue behind it, in the order they came; once it
// is done, the first of them stores them all as one group: one write to the file and one piece of
// log lines, in that order. A report that comes after them waits for them and sees them credited.
TEST_F(WriterQueueTest, EventsQueuedBehindAReportAreStoredAsOneGroupInTheirOrder) {
  ASSERT_FALSE(tracker.addEvent(ev("a", 0)));
  std::string seen;
  {
    HeldRead report(tracker);
    for (int i = 0; i < 4; ++i) queueEvent(ev(std::string(1, 'b' + i), 1 + i));
    queue([&] { seen = table(); });
    EXPECT_EQ(stored(), lineOf("a", 0)) << "nothing is stored while the report holds the lock";
    report.release();
    joinAll();
  }
  EXPECT_EQ(stored(),
            lineOf("a", 0) + lineOf("b", 1) + lineOf("c", 2) + lineOf("d", 3) + lineOf("e", 4));
  for (const Tracker::Outcome& o : outcomes) {
    EXPECT_FALSE(o.refusal);
    EXPECT_FALSE(o.error);
  }
  EXPECT_EQ(seen, "a/05.01.22=60 b/05.01.22=60 c/05.01.22=60 d/05.01.22=60");
  const std::vector<std::string> pieces = sink.got();
  ASSERT_EQ(pieces.size(), 2u) << "one piece for a, one for the group";
  const std::vector<std::string> group = testing::lines(pieces[1]);
  ASSERT_EQ(group.size(), 12u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NE(group[3 * i + 1].find("\"LastEventName\":\"" + std::string(1, "abcd"[i]) + "\""),
              std::string::npos)
        << group[3 * i + 1];
  }
}

// A group takes the events queued behind its first one up to Tracker::kGroupBytes of lines; the
// rest are the next group, stored after it.
TEST_F(WriterQueueTest, AGroupTakesNoMoreThanItsBytes) {
  const std::string padding(60000, 'p');
  const auto name = [&](int i) { return "e" + std::to_string(10 + i) + padding; };
  constexpr int kEvents = 20;
  const std::size_t perGroup = Tracker::kGroupBytes / lineOf(name(0), 0).size();
  ASSERT_LT(perGroup, std::size_t{kEvents});
  {
    HeldRead report(tracker);
    for (int i = 0; i < kEvents; ++i) queueEvent(ev(name(i), i));
  }
  joinAll();
  std::string expected;
  for (int i = 0; i < kEvents; ++i) expected += lineOf(name(i), i);
  EXPECT_EQ(stored(), expected);
  const std::vector<std::string> pieces = sink.got();
  ASSERT_EQ(pieces.size(), 2u);
  // The first event of all credits nothing: one line; every later one three.
  EXPECT_EQ(testing::lines(pieces[0]).size(), 1 + 3 * (perGroup - 1));
  EXPECT_EQ(testing::lines(pieces[1]).size(), 3 * (kEvents - perGroup));
}

// Within a group each event has its own outcome: a failed append abandons that event alone, and
// the events after it are stored. An event that cannot be stored is refused at once, without
// waiting in the queue. In a child process, whose file size limit fails the long name's append.
TEST_F(WriterQueueTest, OneFailureInsideAGroupAbandonsThatEventAlone) {
  const auto child = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{200, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool ok = true;
    {
      HeldRead report(tracker);
      queueEvent(ev("a", 0));
      const Tracker::Outcome refused = tracker.store(ev("b\nb", 1));
      ok = ok && refused.refusal && !refused.error;
      queueEvent(ev(std::string(300, 'c'), 2));
      queueEvent(ev("d", 3));
    }
    joinAll();
    ok = ok && !outcomes[0].error && !outcomes[0].refusal;
    ok = ok && outcomes[1].error && !outcomes[1].refusal;
    ok = ok && !outcomes[2].error && !outcomes[2].refusal;
    ok = ok && stored() == lineOf("a", 0) + lineOf("d", 3);
    ok = ok && table() == "a/05.01.22=180";
    ok = ok && sink.got().size() == 1;
    _exit(ok ? 0 : 3);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// Reports hold the lock together: one that comes while only reports hold it reads at once. One
// that comes while an event waits queues behind that event, so that a steady stream of reports
// cannot keep an event waiting: the event waits for the reports under way, not for later ones.
TEST_F(WriterQueueTest, AnEventWaitsForTheReportsBeforeItAndNoOthers) {
  ASSERT_FALSE(tracker.addEvent(ev("a", 0)));
  std::string beside, after;
  {
    HeldRead first(tracker);
    // A second report reads while the first still holds the lock.
    HeldRead second(tracker,
                    [&](const State& s) { beside = testing::dumpTable(s.currentState()); });
    queueEvent(ev("b", 1));
    queue([&] { after = table(); });
    first.release();
    EXPECT_EQ(stored(), lineOf("a", 0)) << "the event waits for the second report too";
    second.release();
    joinAll();
  }
  EXPECT_EQ(beside, "");
  EXPECT_EQ(after, "a/05.01.22=60") << "the report that came after the event waited for it";
  EXPECT_EQ(stored(), lineOf("a", 0) + lineOf("b", 1));
}

// Reports that read over and over beside events that queue and store groups each see one whole
// state, never one in the middle of a group: the credits of all the events so far add up to the
// time from the first event to the last, whatever order their times came in. Under
// ThreadSanitizer a reader let in beside a group is also a reported race.
TEST_F(WriterQueueTest, ReadersBesideWritersEachSeeAWholeState) {
  const Event first = ev("start", 0);
  ASSERT_FALSE(tracker.addEvent(first));
  constexpr int kWriters = 4;
  constexpr int kEvents = 300;
  std::atomic<int> writing{kWriters};
  std::atomic<int> reads{0};
  std::atomic<int> torn{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kEvents; ++i) {
        EXPECT_FALSE(tracker.addEvent(ev("w" + std::to_string(w), (7 * w + i) % 60)));
      }
      --writing;
    });
  }
  for (int r = 0; r < 4; ++r) {
    threads.emplace_back([&] {
      while (writing > 0 || reads == 0) {
        tracker.read([&](const State& s) {
          int64_t seconds = 0;
          for (const auto& [tag, days] : s.currentState()) {
            for (const auto& [day, credited] : days) seconds += credited;
          }
          const int64_t span = difference(s.lastEvent().eventTimestamp, first.eventTimestamp);
          if (seconds * 1'000'000'000 != span) ++torn;
        });
        ++reads;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(testing::lines(stored()).size(), std::size_t{1 + kWriters * kEvents});
  EXPECT_EQ(tracker.read([](const State& s) { return s.eventsHandled(); }),
            uint64_t{1 + kWriters * kEvents});
}

}  // namespace
}  // namespace lomvar
