#include "http/state/event_writer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <deque>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "log/line.h"
#include "support/lock_holder.h"
#include "support/support.h"

namespace lomvar::http {
namespace {

namespace asio = boost::asio;
using testing::at;

// A sink that keeps what reaches it, one entry for each call: a group of events gives one.
class Pieces final : public LogSink {
 public:
  void write(log::Level level, std::string_view message,
             std::initializer_list<log::Field> fields) override {
    std::string line;
    log::appendLine(line, level, message, fields, coarseNow());
    MutexLock lock(mutex_);
    got_.push_back(line);
  }
  void writeLines(std::string_view lines) override {
    MutexLock lock(mutex_);
    got_.emplace_back(lines);
  }
  std::vector<std::string> got() {
    MutexLock lock(mutex_);
    return got_;
  }

 private:
  Mutex mutex_;
  std::vector<std::string> got_ GUARDED_BY(mutex_);
};

// What became of an event handed over, as its sender saw it on its loop.
struct Seen {
  bool done = false;
  bool failed = false;
  std::optional<std::string> refusal;
  std::thread::id thread;
};

// Events handed to the writer from one loop (an io_context with no sockets), which the test runs.
class EventWriterTest : public ::testing::Test {
 protected:
  Event event(const std::string& name, int minute) {
    return {name, at("2022-01-05T10:" + std::string(minute < 10 ? "0" : "") +
                     std::to_string(minute) + ":00+01:00")};
  }
  // Hands e over; its outcome lands in seen (kept by the fixture), on the loop.
  void handOver(EventWriter& writer, Event e) {
    Seen& s = seen.emplace_back();
    writer.asyncAdd(std::move(e),
                    asio::bind_executor(loop, [&s](std::exception_ptr error,
                                                   std::optional<std::string> refusal) {
                      s = {true, error != nullptr, std::move(refusal), std::this_thread::get_id()};
                    }));
  }
  // Adds e in the loop's current turn (the caller runs on the loop); its outcome lands in seen.
  void addInTurn(EventWriter& writer, Event e) {
    Seen& s = seen.emplace_back();
    writer.asyncAddInTurn(
        std::move(e), asio::bind_executor(loop, [&s](std::exception_ptr error,
                                                     std::optional<std::string> refusal) {
          s = {true, error != nullptr, std::move(refusal), std::this_thread::get_id()};
        }));
  }
  std::string stored() { return testing::readFile(tracker.eventlogPath()); }
  std::size_t linesStored() { return testing::lines(stored()).size(); }

  testing::TempDir dir;
  Pieces sink;
  Tracker tracker{dir.file("eventlog"), sink};
  asio::io_context loop{1};
  std::deque<Seen> seen;
};

// A report holds the lock: the loop serves other work while its events wait; the events that
// come while the writer thread waits for the lock are stored as one group, in the order they
// came, and each sender is resumed on its loop.
TEST_F(EventWriterTest, EventsThatWaitForAReportAreStoredAsOneGroupInTheirOrder) {
  EventWriter writer(tracker);
  testing::LockHolder report(tracker);
  handOver(writer, event("a", 1));
  ASSERT_TRUE(testing::writerWaits(tracker)) << "the writer thread waits for the lock";
  for (int i = 0; i < 4; ++i) handOver(writer, event(std::string(1, 'b' + i), 3 + i));
  bool served = false;
  asio::post(loop, [&] { served = true; });
  loop.run_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(served) << "the loop serves other work meanwhile";
  EXPECT_EQ(stored(), "");
  for (const Seen& s : seen) EXPECT_FALSE(s.done);

  report.release();
  loop.restart();
  while (!seen.back().done) loop.run_one_for(std::chrono::seconds(10));
  loop.poll();
  EXPECT_EQ(stored(),
            "2022-01-05T10:01:00+01:00;a\r\n2022-01-05T10:03:00+01:00;b\r\n"
            "2022-01-05T10:04:00+01:00;c\r\n2022-01-05T10:05:00+01:00;d\r\n"
            "2022-01-05T10:06:00+01:00;e\r\n");
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.done);
    EXPECT_FALSE(s.failed);
    EXPECT_FALSE(s.refusal);
    EXPECT_EQ(s.thread, std::this_thread::get_id()) << "resumed on its loop";
  }
  // One piece of log lines for "a", one for the group behind it, in the file's order.
  const std::vector<std::string> pieces = sink.got();
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(testing::lines(pieces[0]).size(), 1u);
  const std::vector<std::string> group = testing::lines(pieces[1]);
  ASSERT_EQ(group.size(), 12u);
  for (int i = 0; i < 4; ++i) {
    const std::string last = std::string(1, "abcd"[i]);
    EXPECT_NE(group[3 * i + 1].find("\"LastEventName\":\"" + last + "\""), std::string::npos)
        << group[3 * i + 1];
  }
}

// The events a loop receives in one turn are stored together once the turn is over: one group,
// in their order, on the loop itself when the lock is free, with one piece of log lines.
TEST_F(EventWriterTest, TheEventsOfALoopsTurnAreStoredTogether) {
  EventWriter writer(tracker);
  asio::post(loop, [&] {
    addInTurn(writer, event("a", 0));
    addInTurn(writer, event("b\nb", 1));
    addInTurn(writer, event("c", 2));
    EXPECT_EQ(stored(), "") << "stored at the turn's end";
  });
  while (seen.size() < 3 || !seen.back().done) loop.run_one_for(std::chrono::seconds(10));
  EXPECT_EQ(stored(), "2022-01-05T10:00:00+01:00;a\r\n2022-01-05T10:02:00+01:00;c\r\n");
  EXPECT_FALSE(seen[0].refusal);
  EXPECT_TRUE(seen[1].refusal);
  EXPECT_FALSE(seen[2].refusal);
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.done);
    EXPECT_FALSE(s.failed);
    EXPECT_EQ(s.thread, std::this_thread::get_id()) << "stored and resumed on its loop";
  }
  EXPECT_EQ(sink.got().size(), 1u) << "one piece of log lines for the group";
}

// A loop that serves a single connection stores its event at once, as a group of its own: no
// other event can come in its turn. Not when the loop serves another connection, which may bring
// one, nor ahead of a turn already open, nor while a report holds the lock; then nothing is
// stored. Connections are counted per loop.
TEST_F(EventWriterTest, AnEventAloneOnItsLoopIsStoredAtOnce) {
  EventWriter writer(tracker);
  const asio::any_io_executor here = loop.get_executor();
  asio::io_context other{1};
  const EventWriter::LoopConnection elsewhere(other.get_executor());
  EventWriter::AloneTry alone = writer.tryAddAlone(here, event("a", 0));
  EXPECT_FALSE(alone.alone) << "no connection on this loop";
  EXPECT_FALSE(alone.outcome);
  {
    const EventWriter::LoopConnection one(here);
    alone = writer.tryAddAlone(here, event("a", 0));
    EXPECT_TRUE(alone.alone);
    ASSERT_TRUE(alone.outcome);
    EXPECT_FALSE(alone.outcome->refusal);
    EXPECT_FALSE(alone.outcome->error);
    EXPECT_EQ(stored(), "2022-01-05T10:00:00+01:00;a\r\n");

    alone = writer.tryAddAlone(here, event("b;b", 1));
    ASSERT_TRUE(alone.outcome);
    EXPECT_TRUE(alone.outcome->refusal) << "refused, with nothing stored";
    {
      const EventWriter::LoopConnection two(here);
      alone = writer.tryAddAlone(here, event("x", 2));
      EXPECT_FALSE(alone.alone);
      EXPECT_FALSE(alone.outcome);
    }
    {
      testing::LockHolder report(tracker);
      alone = writer.tryAddAlone(here, event("x", 2));
      EXPECT_TRUE(alone.alone) << "for the writer thread";
      EXPECT_FALSE(alone.outcome);
    }
    asio::post(loop, [&] {
      addInTurn(writer, event("c", 3));
      const EventWriter::AloneTry behind = writer.tryAddAlone(here, event("x", 4));
      EXPECT_FALSE(behind.alone) << "would go before c";
      EXPECT_FALSE(behind.outcome);
    });
    while (seen.empty() || !seen.back().done) loop.run_one_for(std::chrono::seconds(10));
  }
  alone = writer.tryAddAlone(here, event("x", 5));
  EXPECT_FALSE(alone.alone) << "the connection has gone";
  EXPECT_FALSE(alone.outcome);
  EXPECT_EQ(stored(), "2022-01-05T10:00:00+01:00;a\r\n2022-01-05T10:03:00+01:00;c\r\n");
}

// A loop that is stopped with a turn still open (its end never runs) leaves nothing behind on its
// thread: the next loop on that thread opens a turn of its own, and its events are stored.
TEST_F(EventWriterTest, ATurnWhoseEndNeverRunsIsForgotten) {
  EventWriter writer(tracker);
  {
    asio::io_context stopped{1};
    asio::post(stopped, [&] {
      writer.asyncAddInTurn(event("lost", 0), asio::bind_executor(stopped, [](auto...) {}));
      stopped.stop();
    });
    stopped.run();
  }
  asio::post(loop, [&] { addInTurn(writer, event("a", 1)); });
  loop.run_for(std::chrono::milliseconds(200));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].done);
  EXPECT_EQ(stored(), "2022-01-05T10:01:00+01:00;a\r\n");
}

// A turn that finds a report holding the lock hands its events to the writer thread: the loop
// serves other work meanwhile, and the events are stored once the report is done.
TEST_F(EventWriterTest, ATurnThatFindsTheLockHeldHandsItsEventsOver) {
  EventWriter writer(tracker);
  testing::LockHolder report(tracker);
  asio::post(loop, [&] {
    addInTurn(writer, event("a", 0));
    addInTurn(writer, event("b", 1));
  });
  bool served = false;
  asio::post(loop, [&] { asio::post(loop, [&] { served = true; }); });
  loop.run_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(served) << "the loop does not wait for the lock";
  EXPECT_EQ(stored(), "");
  report.release();
  loop.restart();
  while (seen.size() < 2 || !seen.back().done) loop.run_one_for(std::chrono::seconds(10));
  EXPECT_EQ(stored(), "2022-01-05T10:00:00+01:00;a\r\n2022-01-05T10:01:00+01:00;b\r\n");
  for (const Seen& s : seen)
    EXPECT_EQ(s.thread, std::this_thread::get_id()) << "resumed on its loop";
}

// Within a group each event has its own outcome: a refusal and a failed append abandon that
// event alone. In a child process, whose file size limit fails the long name's append.
TEST_F(EventWriterTest, OneFailureInsideAGroupAbandonsThatEventAlone) {
  const auto child = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{200, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    bool ok = true;
    {
      EventWriter writer(tracker);
      testing::LockHolder report(tracker);
      handOver(writer, event("a", 0));
      ok = ok && testing::writerWaits(tracker);
      handOver(writer, event("b\nb", 1));
      handOver(writer, event(std::string(300, 'c'), 2));
      handOver(writer, event("d", 3));
      report.release();
      while (!seen.back().done) loop.run_one_for(std::chrono::seconds(10));
    }
    ok = ok && !seen[0].failed && !seen[0].refusal;
    ok = ok && !seen[1].failed && seen[1].refusal;
    ok = ok && seen[2].failed && !seen[2].refusal;
    ok = ok && !seen[3].failed && !seen[3].refusal;
    ok = ok && stored() == "2022-01-05T10:00:00+01:00;a\r\n2022-01-05T10:03:00+01:00;d\r\n";
    ok = ok && testing::dumpTable(tracker) == "a/05.01.22=180";
    _exit(ok ? 0 : 3);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// The writer goes while events wait for a report: its destructor waits for the lock, stores
// them, and their senders are resumed on their loop when it runs again.
TEST_F(EventWriterTest, ShuttingDownStoresTheEventsThatWait) {
  auto writer = std::make_unique<EventWriter>(tracker);
  testing::LockHolder report(tracker);
  handOver(*writer, event("a", 0));
  ASSERT_TRUE(testing::writerWaits(tracker));
  handOver(*writer, event("b", 1));
  std::thread stopping([&] { writer.reset(); });
  report.release();
  stopping.join();
  EXPECT_EQ(stored(), "2022-01-05T10:00:00+01:00;a\r\n2022-01-05T10:01:00+01:00;b\r\n");
  loop.run_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(seen[0].done);
  EXPECT_TRUE(seen[1].done);
}

}  // namespace
}  // namespace lomvar::http
