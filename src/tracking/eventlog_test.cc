#include "tracking/eventlog.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/append_only.h"
#include "support/support.h"
#include "tracking/tracker.h"

namespace lomvar {
namespace {

using testing::at;

// Ends the test binary, as a failure, when a step that must not wait does.
class Watchdog {
 public:
  Watchdog() { ::alarm(10); }
  ~Watchdog() { ::alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

// The text of the AppendError that adding e throws, or "stored".
std::string addOutcome(Tracker& t, const Event& e) {
  try {
    if (const auto refusal = t.addEvent(e)) return "refused: " + *refusal;
    return "stored";
  } catch (const AppendError& error) {
    return error.what();
  }
}

class EventlogAppendTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  const std::string path = dir.file("eventlog");
  const std::string lineA = "2022-01-05T10:00:00+01:00;A\r\n";
  const std::string lineB = "2022-01-05T10:02:00+01:00;B\r\n";
  const Event b{"B", at("2022-01-05T10:02:00+01:00")};
};

// A FIFO (a hung network file system looks the same), a device or a directory at the path fails
// the append at once, and nothing reaches it; the service goes on with the next event.
TEST_F(EventlogAppendTest, AnythingButARegularFileFailsTheAppendAtOnce) {
  const struct {
    const char* what;
    std::function<void()> make;
    std::string error;
  } cases[] = {
      {"a FIFO that nobody reads", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
       "open " + path + ": not a regular file"},
      {"a device", [&] { ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); },
       "open " + path + ": not a regular file"},
      {"a directory", [&] { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
       "open " + path + ": is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    Tracker t(path, nullLog());
    const Watchdog watchdog;
    EXPECT_EQ(addOutcome(t, b), c.error);
    EXPECT_EQ(testing::lastEventName(t), "") << "nothing is credited";
    ASSERT_EQ(::remove(path.c_str()), 0);
    EXPECT_EQ(addOutcome(t, b), "stored") << "the next append to a regular file goes on";
    EXPECT_EQ(testing::readFile(path), lineB);
    ASSERT_EQ(::remove(path.c_str()), 0);
  }
}

TEST_F(EventlogAppendTest, AFIFOThatIsReadGetsNothing) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  Tracker t(path, nullLog());
  {
    const Watchdog watchdog;
    EXPECT_EQ(addOutcome(t, b), "open " + path + ": not a regular file");
  }
  char c;
  EXPECT_NE(::read(reader, &c, 1), 1) << "a byte reached the FIFO";
  ::close(reader);
}

// The start-up replay does not wait for a writer on a FIFO either: it is a file that cannot be
// opened.
TEST_F(EventlogAppendTest, AFIFOAtStartUpIsRefused) {
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  Tracker t(path, nullLog());
  const Watchdog watchdog;
  const ReplayOutcome outcome = t.readStateFromFile();
  ASSERT_TRUE(outcome.refusal);
  EXPECT_EQ(outcome.refusal->message, "Cant open file");
  EXPECT_EQ(outcome.refusal->error, "open " + path + ": not a regular file");
}

// Whether a line end is owed is a matter of the file that the append opens, not of the file the
// start-up read: after a move (a rotation, a restore with mv) the new file begins with the line;
// a file written over while the service runs gets the line end its last line lacks.
TEST_F(EventlogAppendTest, TheLineEndOwedIsDecidedForTheFileAppendedTo) {
  const std::string unterminated = lineA + "2022-01-05T10:01:00+01:00;C";
  {
    SCOPED_TRACE("moved away after the start");
    testing::writeFile(path, unterminated);
    Tracker t(path, nullLog());
    ASSERT_FALSE(t.readStateFromFile().refusal);
    ASSERT_EQ(::rename(path.c_str(), dir.file("moved").c_str()), 0);
    EXPECT_EQ(addOutcome(t, b), "stored");
    EXPECT_EQ(testing::readFile(path), lineB) << "no blank first line";
    EXPECT_EQ(testing::readFile(dir.file("moved")), unterminated);
    EXPECT_EQ(addOutcome(t, {"D", at("2022-01-05T10:03:00+01:00")}), "stored");
    EXPECT_EQ(testing::readFile(path), lineB + "2022-01-05T10:03:00+01:00;D\r\n");
    Tracker next(path, nullLog());
    EXPECT_FALSE(next.readStateFromFile().refusal);
    ASSERT_EQ(::remove(path.c_str()), 0);
  }
  {
    SCOPED_TRACE("written over after the start");
    testing::writeFile(path, lineA);
    Tracker t(path, nullLog());
    ASSERT_FALSE(t.readStateFromFile().refusal);
    testing::writeFile(path, unterminated);
    EXPECT_EQ(addOutcome(t, b), "stored");
    EXPECT_EQ(testing::readFile(path), unterminated + "\r\n" + lineB);
    testing::writeFile(path, lineA + "2022-01-05T10:01:00+01:00;C\r");
    EXPECT_EQ(addOutcome(t, b), "stored");
    EXPECT_EQ(testing::readFile(path), lineA + "2022-01-05T10:01:00+01:00;C\r\n" + lineB);
  }
}

// In a child process, with SIGXFSZ ignored and a file size limit just past the end of an
// append-only file: the write of a long line is cut short and cannot be cut back. Every later
// append fails with a text that says why, until the piece can be cut; then appends go on.
TEST_F(EventlogAppendTest, AShortWriteThatCannotBeCutBackStopsTheAppends) {
  testing::writeFile(path, lineA);
  testing::AppendOnly appendOnly(path);
  if (!appendOnly.ok()) GTEST_SKIP() << appendOnly.why();
  const auto child = [&] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{lineA.size() + 10, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    Tracker t(path, nullLog());
    (void)t.readStateFromFile();
    const Event longOne{"a-name-longer-than-ten-bytes", at("2022-01-05T10:01:00+01:00")};
    if (addOutcome(t, longOne) != "write " + path + ": file too large") _exit(3);
    const std::string torn = lineA + eventLine(longOne).substr(0, 10);
    if (testing::readFile(path) != torn) _exit(4);
    const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_FSIZE, &none);
    const std::string stopped =
        "write " + path +
        ": appends stopped: the file ends in a torn line that cannot be cut off (truncate " + path +
        ": operation not permitted)";
    for (int i = 0; i < 2; ++i) {
      if (addOutcome(t, b) != stopped) _exit(5);
    }
    if (testing::readFile(path) != torn) _exit(6);
    if (testing::lastEventName(t) != "A") _exit(7);
    appendOnly.clear();
    if (addOutcome(t, b) != "stored") _exit(8);
    if (testing::readFile(path) != lineA + lineB) _exit(9);
    _exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "");
}

// The start-up cut of a torn last line: only once asked (the service asks once it holds its
// port), only the piece the replay left out, and only from the file the replay read.
TEST_F(EventlogAppendTest, ATornLastLineIsCutOnlyFromTheFileTheReplayRead) {
  const std::string piece = "2022-01-05T10:0";
  const struct {
    const char* what;
    std::string file;
    std::function<void()> meanwhile;  // between the replay and the cut
    std::optional<std::string> error;
    std::string after;
  } cases[] = {
      {"a torn piece is cut", lineA + piece, [] {}, std::nullopt, lineA},
      {"nothing left out, nothing cut", lineA + "2022-01-05T10:01:00+01:00;C", [] {}, std::nullopt,
       lineA + "2022-01-05T10:01:00+01:00;C"},
      {"grown since the replay", lineA + piece,
       [&] { testing::writeFile(path, lineA + piece + "1:00+01:00;C"); },
       "truncate " + path + ": the file changed after the replay read it",
       lineA + piece + "1:00+01:00;C"},
      {"replaced since the replay", lineA + piece,
       [&] {
         testing::writeFile(dir.file("other"), lineA + piece);
         ASSERT_EQ(::rename(dir.file("other").c_str(), path.c_str()), 0);
       },
       "truncate " + path + ": the file changed after the replay read it", lineA + piece},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::writeFile(path, c.file);
    Tracker t(path, nullLog());
    const ReplayOutcome outcome = t.readStateFromFile();
    ASSERT_FALSE(outcome.refusal);
    EXPECT_EQ(testing::readFile(path), c.file) << "the replay only reads";
    c.meanwhile();
    EXPECT_EQ(cutTornLastLine(path, outcome), c.error);
    EXPECT_EQ(testing::readFile(path), c.after);
  }
  {
    SCOPED_TRACE("append-only");
    testing::writeFile(path, lineA + piece);
    Tracker t(path, nullLog());
    const ReplayOutcome outcome = t.readStateFromFile();
    testing::AppendOnly appendOnly(path);
    if (!appendOnly.ok()) GTEST_SKIP() << appendOnly.why();
    EXPECT_EQ(cutTornLastLine(path, outcome), "truncate " + path + ": operation not permitted");
    EXPECT_EQ(testing::readFile(path), lineA + piece);
  }
}

}  // namespace
}  // namespace lomvar
