#include "signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/support.h"
#include "tracking/tracker.h"

namespace lomvar::signals {
namespace {

using lomvar::Event;

// What the child process of a death test wrote to the file at path.
void note(int fd, const std::string& text) { (void)::write(fd, text.data(), text.size()); }

class StopSignalDeathTest : public ::testing::TestWithParam<int> {
 protected:
  int openNotes() { return ::open(notes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); }

  testing::TempDir dir;
  const std::string notes = dir.file("notes");
};

TEST_P(StopSignalDeathTest, EndsTheProcessAtOnceWithoutAnAppend) {
  const int sig = GetParam();
  EXPECT_EXIT(
      {
        const int fd = openNotes();
        installStopHandlers();
        ::raise(sig);
        note(fd, "went on\n");
        _exit(0);
      },
      ::testing::KilledBySignal(sig), "");
  EXPECT_EQ(testing::readFile(notes), "");
}

TEST_P(StopSignalDeathTest, WaitsForTheAppendInProgressThenEndsTheProcessBySignal) {
  const int sig = GetParam();
  EXPECT_EXIT(
      {
        const int fd = openNotes();
        installStopHandlers();
        {
          const AppendInProgress appending;
          ::raise(sig);
          note(fd, "append finished\n");
        }
        note(fd, "went on after the append\n");
        _exit(0);
      },
      ::testing::KilledBySignal(sig), "");
  EXPECT_EQ(testing::readFile(notes), "append finished\n");
}

// The signal reaches a thread that does not append; the appending one ends the process.
TEST_P(StopSignalDeathTest, WaitsForAnAppendOnAnotherThread) {
  const int sig = GetParam();
  EXPECT_EXIT(
      {
        const int fd = openNotes();
        installStopHandlers();
        {
          const AppendInProgress appending;
          std::thread other([&] {
            ::raise(sig);  // to this thread alone
            note(fd, "the other thread went on\n");
          });
          other.join();
          note(fd, "append finished\n");
        }
        note(fd, "went on after the append\n");
        _exit(0);
      },
      ::testing::KilledBySignal(sig), "");
  EXPECT_EQ(testing::readFile(notes), "the other thread went on\nappend finished\n");
}

// Nested or overlapping appends: the signal waits for the last one.
TEST_P(StopSignalDeathTest, WaitsForTheLastOfOverlappingAppends) {
  const int sig = GetParam();
  EXPECT_EXIT(
      {
        const int fd = openNotes();
        installStopHandlers();
        {
          const AppendInProgress outer;
          {
            const AppendInProgress inner;
            ::raise(sig);
          }
          note(fd, "first append finished\n");
        }
        note(fd, "went on after the appends\n");
        _exit(0);
      },
      ::testing::KilledBySignal(sig), "");
  EXPECT_EQ(testing::readFile(notes), "first append finished\n");
}

// Once a stop signal has been taken, no append begins: the thread that would start one waits,
// and the append in progress on another thread ends the process when it is done.
TEST_P(StopSignalDeathTest, NoAppendBeginsOnceTheSignalIsTaken) {
  const int sig = GetParam();
  EXPECT_EXIT(
      {
        const int fd = openNotes();
        installStopHandlers();
        std::atomic<bool> signalled{false};
        std::thread inProgress([&] {
          const AppendInProgress appending;
          ::raise(sig);  // to this thread, which goes on with its append
          signalled = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
          note(fd, "the append in progress finished\n");
        });
        while (!signalled) std::this_thread::yield();
        {
          const AppendInProgress next;
          note(fd, "an append began after the signal\n");
        }
        inProgress.join();
        note(fd, "went on\n");
        _exit(0);
      },
      ::testing::KilledBySignal(sig), "");
  EXPECT_EQ(testing::readFile(notes), "the append in progress finished\n");
}

// An append that never ends (a file system that does not answer) is waited for a bounded time;
// then the process ends by the signal all the same.
TEST(StopSignalBoundDeathTest, AnAppendThatHangsIsWaitedForABoundedTime) {
  testing::TempDir dir;
  const std::string notes = dir.file("notes");
  EXPECT_EXIT(
      {
        const int fd = ::open(notes.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        installStopHandlers();
        const AppendInProgress hanging;
        ::raise(SIGTERM);
        std::this_thread::sleep_for(std::chrono::seconds(20));
        note(fd, "still running after 20 s\n");
        _exit(0);
      },
      ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EQ(testing::readFile(notes), "");
}

// In a child process: writes a line three times a pipe's buffer to that pipe under an
// AppendInProgress, as an append to the event log holds it around its write (the event log
// itself refuses a pipe, so the pipe stands in for a write that takes a while), and sends sig to
// this thread while the write is blocked.
void signalDuringAppend(const std::string& fifo, int notes, int sig) {
  installStopHandlers();
  const int pipe = ::open(fifo.c_str(), O_RDWR);
  const int pipeSize = ::fcntl(pipe, F_SETPIPE_SZ, 4096);
  const Event e{std::string(3 * pipeSize, 'n'), testing::at("2022-01-05T10:00:00Z")};
  std::thread appending([&] {
    const AppendInProgress appending;
    const int out = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    const std::string bytes = eventLine(e);
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(out, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(out);
  });
  for (int queued = 0; queued < pipeSize;) ::ioctl(pipe, FIONREAD, &queued);
  ::raise(sig);
  note(notes, "the signal came during the append\n");
  std::string line;
  char buf[4096];
  while (line.size() < eventLine(e).size()) {
    const ssize_t n = ::read(pipe, buf, sizeof buf);
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  appending.join();  // not reached: the process ends once the append is done
  _exit(0);
}

// The event log's append is whole: a stop signal that comes while its write is blocked lets the
// write go on, and ends the process after it.
TEST_P(StopSignalDeathTest, AnAppendToTheEventLogIsNotCutShort) {
  const int sig = GetParam();
  const std::string fifo = dir.file("eventlog");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EXIT(signalDuringAppend(fifo, openNotes(), sig), ::testing::KilledBySignal(sig), "");
  EXPECT_EQ(testing::readFile(notes), "the signal came during the append\n");
}

INSTANTIATE_TEST_SUITE_P(StopSignals, StopSignalDeathTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace lomvar::signals
