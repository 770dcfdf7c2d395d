// End-to-end tests of the real binary at the edges of its event log: a second instance on the
// same file, a torn last line that cannot be cut, a file size limit, and a FIFO in place of the
// file. They use port 8080 and run one at a time.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/append_only.h"
#include "support/http_client.h"
#include "support/http_texts.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/support.h"

namespace lomvar {
namespace {

using testing::ChildProcess;
using testing::kBinary;
using testing::kHandleLine;
using testing::kOkEmpty;
using testing::kStartLine;

// Standard error with each "time" value cut to "T" and the date prefix of the plain lines and
// the peer's port cut out.
std::string cutTimes(const std::string& err) {
  static const std::regex time(R"re("time":"[^"]*")re");
  static const std::regex date(R"re((^|\n)\d{4}/\d\d/\d\d \d\d:\d\d:\d\d )re");
  static const std::regex peer(R"re(127\.0\.0\.1:\d+)re");
  return std::regex_replace(
      std::regex_replace(std::regex_replace(err, time, R"("time":"T")"), date, "$1"), peer,
      "127.0.0.1:PORT");
}

const std::string kLineA = "2022-01-05T10:00:00+01:00;A\r\n";
const std::string kPiece = "2022-01-05T10:0";

std::string leftOutLine(int line) {
  return R"({"level":"warn","error":"parsing time \")" + kPiece +
         R"(\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"0\" as \"04\"","Line":)" +
         std::to_string(line) + R"(,"Text":")" + kPiece +
         R"(","time":"T","message":"Replay of eventlog left out its last line, which has no line )"
         R"(end and cannot be read"})"
         "\n";
}

std::string panicLines(const std::string& error) {
  return "http: panic serving 127.0.0.1:PORT: " + error +
         "\neventHandler: addEvent failed to append to the eventlog; the event was neither stored "
         "nor credited and the request is dropped\n";
}

class EventlogEdgesTest : public ::testing::Test {
 protected:
  std::unique_ptr<ChildProcess> start(const testing::ChildSetup& setup = {}) {
    auto p =
        std::make_unique<ChildProcess>(std::vector<std::string>{kBinary, "-eventlog", path}, setup);
    EXPECT_TRUE(testing::waitForPort(8080)) << p->stderrText();
    return p;
  }

  testing::TempDir dir;
  const std::string path = dir.file("eventlog");
};

// The running instance may be in the middle of an append: a second one started on the same file
// reads it, fails on the port, and leaves the file byte for byte as it was, torn line and all.
TEST_F(EventlogEdgesTest, ASecondInstanceWritesNothing) {
  testing::writeFile(path, kLineA + kPiece);
  testing::PortHolder port(8080);
  ASSERT_TRUE(port.ok()) << "port 8080 is in use by something else";
  ChildProcess p({kBinary, "-eventlog", path});
  ASSERT_TRUE(p.wait());
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_EQ(cutTimes(p.stderrText()),
            kStartLine + kHandleLine + leftOutLine(2) + testing::kPortTakenLine);
  EXPECT_EQ(testing::readFile(path), kLineA + kPiece);
}

// An append-only file (chattr +a) cannot be cut: rather than let the next event turn the piece
// into a line that no start could read, the start is fatal, and the file stays as it is.
TEST_F(EventlogEdgesTest, ATornLineThatCannotBeCutIsAFatalStart) {
  testing::writeFile(path, kLineA + kPiece);
  testing::AppendOnly appendOnly(path);
  if (!appendOnly.ok()) GTEST_SKIP() << appendOnly.why();
  ChildProcess p({kBinary, "-eventlog", path});
  ASSERT_TRUE(p.wait());
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_EQ(cutTimes(p.stderrText()),
            kStartLine + kHandleLine + leftOutLine(2) + R"({"level":"fatal","error":"truncate )" +
                path +
                R"(: operation not permitted","time":"T","message":"Cant cut the torn last line )"
                R"(off the eventlog"})"
                "\n");
  EXPECT_EQ(testing::readFile(path), kLineA + kPiece);
  // Once the file may be cut again, the next start cuts the piece and serves.
  appendOnly.clear();
  const auto served = start();
  // Answered only once serving began, which is after the cut.
  EXPECT_EQ(testing::exchange(8080, testing::get("/tags")).body, "null");
  EXPECT_EQ(testing::readFile(path), kLineA);
}

// A file size limit (ulimit -f, LimitFSIZE=) reached by an append drops that event as a failed
// append: the piece is cut back and serving goes on. The limit holds for the file that takes
// standard error here too, so the event log is made larger than the log lines with a line that
// the replay does not read (it stops there).
TEST_F(EventlogEdgesTest, AFileSizeLimitDropsTheEventAndServingGoesOn) {
  const std::string before = kLineA + std::string(70000, 'x') + "\r\n";
  testing::writeFile(path, before);
  const auto p = start({.fileSizeLimit = before.size() + 40});
  {
    testing::RawClient client(8080);
    client.send(
        testing::get("/event?name=" + std::string(100, 'n') + "&time=2022-01-05T10:01:00%2B01:00"));
    EXPECT_TRUE(client.closedByServer()) << "the event that passes the limit gets no answer";
  }
  EXPECT_TRUE(testing::readFile(path) == before) << "the file changed";
  EXPECT_EQ(
      testing::exchange(8080, testing::get("/event?name=B&time=2022-01-05T10:02:00%2B01:00")).head,
      kOkEmpty);
  EXPECT_TRUE(testing::readFile(path) == before + "2022-01-05T10:02:00+01:00;B\r\n");
  p->signal(SIGTERM);
  ASSERT_TRUE(p->wait());
  EXPECT_EQ(p->termSignal(), SIGTERM);
  const std::string err = cutTimes(p->stderrText());
  EXPECT_NE(err.find(panicLines("write " + path + ": file too large")), std::string::npos) << err;
}

// A FIFO in place of the event log (a hung network file system looks the same) fails each event
// at once; the reports still answer, a stop signal still ends the service, and a start on it is
// refused instead of waiting for a writer.
TEST_F(EventlogEdgesTest, AFIFOInPlaceOfTheEventLogFailsEachEventAtOnce) {
  testing::writeFile(path, kLineA);
  const auto p = start();
  ASSERT_EQ(::unlink(path.c_str()), 0);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  for (int i = 0; i < 2; ++i) {
    testing::RawClient client(8080);
    client.send(testing::get("/event?name=B"));
    EXPECT_TRUE(client.closedByServer()) << "the event is dropped at once";
  }
  EXPECT_EQ(testing::exchange(8080, testing::get("/state")).body, "{}");
  p->signal(SIGTERM);
  ASSERT_TRUE(p->wait(2000)) << "SIGTERM did not end the service";
  EXPECT_EQ(p->termSignal(), SIGTERM);
  EXPECT_EQ(cutTimes(p->stderrText()), kStartLine + kHandleLine +
                                           panicLines("open " + path + ": not a regular file") +
                                           panicLines("open " + path + ": not a regular file"));

  ChildProcess again({kBinary, "-eventlog", path});
  ASSERT_TRUE(again.wait(2000)) << "the start waits on the FIFO";
  EXPECT_EQ(again.exitCode(), 1);
  EXPECT_EQ(cutTimes(again.stderrText()),
            kStartLine + R"({"level":"fatal","error":"open )" + path +
                R"(: not a regular file","time":"T","message":"Cant open file"})"
                "\n");
}

}  // namespace
}  // namespace lomvar
