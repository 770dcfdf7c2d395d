// End-to-end tests of the real binary: its command line, start-up, exit statuses, signals and
// limits on open files, on port 8080 of the test process's own network.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "flags.h"
#include "support/http_client.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/support.h"

namespace lomvar {
namespace {

using testing::ChildProcess;
using testing::kBinary;
using testing::kHandleLine;
using testing::kPortTakenLine;
using testing::kStartLine;
using testing::PortHolder;

TEST(CommandLineTest, HelpAndErrorsPrintTheUsageText) {
  const std::string usage = usageText(kBinary);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"-h"}, 0, usage},
      {{"--help=x"}, 0, usage},
      {{"-eventlog=/x", "-x"}, 2, "flag provided but not defined: -x\n" + usage},
      {{"--nope"}, 2, "flag provided but not defined: -nope\n" + usage},
      {{"--eventlog"}, 2, "flag needs an argument: -eventlog\n" + usage},
      {{"---x"}, 2, "bad flag syntax: ---x\n" + usage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv{kBinary};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess p(argv);
    ASSERT_TRUE(p.wait());
    EXPECT_EQ(p.exitCode(), c.status);
    EXPECT_EQ(p.stderrText(), c.err);
  }
}

// All of standard error with each "time" value cut to "T"; fails the test unless each value is
// RFC 3339 text.
std::string withTimesCut(const std::string& err) {
  static const std::regex time(R"re("time":"([^"]*)")re");
  for (std::sregex_iterator m(err.begin(), err.end(), time), end; m != end; ++m) {
    testing::at((*m)[1]);
  }
  return std::regex_replace(err, time, R"("time":"T")");
}

class ServiceTest : public ::testing::Test {
 protected:
  // Runs the service with port 8080 taken, so that it starts, replays and ends at once.
  ChildProcess& runWithPortTaken(const std::string& path) {
    PortHolder port(8080);
    EXPECT_TRUE(port.ok()) << "port 8080 is in use by something else";
    process = std::make_unique<ChildProcess>(std::vector<std::string>{kBinary, "-eventlog", path});
    EXPECT_TRUE(process->wait());
    return *process;
  }

  testing::TempDir dir;
  std::unique_ptr<ChildProcess> process;
};

TEST_F(ServiceTest, PortTakenIsFatalAfterTheReplayAndLeavesTheEventLogAlone) {
  const struct {
    const char* what;
    std::optional<std::string> eventlog;  // nullopt: no file
    std::string err;
  } cases[] = {
      {"no event log", std::nullopt, kStartLine + kPortTakenLine},
      {"one event", "2022-01-05T10:00:00+01:00;A\r\n", kStartLine + kHandleLine + kPortTakenLine},
      {"two events", "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:00:30+01:00;B\r\n",
       kStartLine + kHandleLine + kHandleLine +
           R"({"level":"debug","Duration":30,"LastEventName":"A","time":"T",)"
           R"("message":"Calculatet Duration for last event"})"
           "\n"
           R"({"level":"debug","Day Duration":30,"Day":"05.01.22","typ":"A","time":"T",)"
           R"("message":"Add Duration to Day"})"
           "\n" +
           kPortTakenLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir here;
    const std::string path = here.file("eventlog");
    if (c.eventlog) testing::writeFile(path, *c.eventlog);
    ChildProcess& p = runWithPortTaken(path);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_EQ(withTimesCut(p.stderrText()), c.err);
    struct stat st {};
    if (c.eventlog) {
      EXPECT_EQ(testing::readFile(path), *c.eventlog) << "no closing event";
    } else {
      EXPECT_NE(::stat(path.c_str(), &st), 0) << "no event log is made";
    }
  }
}

// The first append creates the event log with mode 0600.
TEST_F(ServiceTest, FirstEventCreatesTheEventLogForItsOwnerAlone) {
  const std::string path = dir.file("eventlog");
  ChildProcess p({kBinary, "-eventlog", path});
  ASSERT_TRUE(testing::waitForPort(8080)) << p.stderrText();
  const testing::RawResponse r = testing::exchange(
      8080, "GET /event?name=A&time=2022-01-05T10:00:00Z HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(r.head.substr(0, 15), "HTTP/1.1 200 OK");
  p.signal(SIGTERM);
  ASSERT_TRUE(p.wait());
  EXPECT_EQ(testing::readFile(path), "2022-01-05T10:00:00Z;A\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ServiceTest, SignalsEndTheServiceWithoutClosingEvent) {
  const std::string path = dir.file("eventlog");
  std::string expected;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    ChildProcess p({kBinary, "-eventlog", path});
    ASSERT_TRUE(testing::waitForPort(8080)) << p.stderrText();
    const testing::RawResponse r = testing::exchange(
        8080, "GET /event?name=s" + std::to_string(sig) + "&time=2022-01-05T10:00:0" +
                  std::to_string(sig % 10) + "Z HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(r.head.substr(0, 15), "HTTP/1.1 200 OK");
    expected +=
        "2022-01-05T10:00:0" + std::to_string(sig % 10) + "Z;s" + std::to_string(sig) + "\r\n";
    p.signal(sig);
    ASSERT_TRUE(p.wait());
    EXPECT_EQ(p.termSignal(), sig);
    EXPECT_EQ(testing::readFile(path), expected) << "no closing event";
  }

  // The next start replays the events; SIGHUP's event is still the running activity.
  ChildProcess& p = runWithPortTaken(path);
  EXPECT_EQ(p.exitCode(), 1);
  const std::string err = p.stderrText();
  EXPECT_NE(err.find(R"("Day Duration":-3,"Day":"05.01.22","typ":"s15")"), std::string::npos)
      << err;
  EXPECT_NE(err.find(R"("Day Duration":-1,"Day":"05.01.22","typ":"s2")"), std::string::npos) << err;
  EXPECT_EQ(err.find(R"("typ":"s1")"), std::string::npos) << err;
  EXPECT_EQ(testing::readFile(path), expected);
}

// A parent may hand its signals on ignored or blocked. SIGTERM ends the service all the same;
// SIGINT and SIGHUP inherited as ignored stay ignored (nohup, a script's background jobs).
TEST_F(ServiceTest, InheritedSignalDispositions) {
  const struct {
    const char* what;
    testing::ChildSetup setup;
    std::vector<int> ignored;  // sent first, while the service goes on serving
  } cases[] = {
      {"all three ignored", {.ignoredSignals = {SIGTERM, SIGINT, SIGHUP}}, {SIGHUP, SIGINT}},
      {"all three blocked", {.blockedSignals = {SIGTERM, SIGINT, SIGHUP}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::TempDir here;
    const std::string path = here.file("eventlog");
    ChildProcess p({kBinary, "-eventlog", path}, c.setup);
    ASSERT_TRUE(testing::waitForPort(8080)) << p.stderrText();
    for (int sig : c.ignored) p.signal(sig);
    const testing::RawResponse r = testing::exchange(
        8080, "GET /event?name=A&time=2022-01-05T10:00:00Z HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(r.head.substr(0, 15), "HTTP/1.1 200 OK");
    // Pending signals are delivered lowest number first, so a SIGHUP or SIGINT that were not
    // ignored would end the process before SIGTERM.
    p.signal(SIGTERM);
    ASSERT_TRUE(p.wait()) << "SIGTERM did not end the service";
    EXPECT_EQ(p.termSignal(), SIGTERM);
    EXPECT_EQ(withTimesCut(p.stderrText()), kStartLine + kHandleLine);
    EXPECT_EQ(testing::readFile(path), "2022-01-05T10:00:00Z;A\r\n") << "no closing event";
  }
}

// With a low limit on open files the listener is opened before the event loops, which take
// only what leaves half of the limit free, and the service serves; below what the listener
// itself needs, it cannot listen.
TEST_F(ServiceTest, LowLimitOnOpenFiles) {
  const struct {
    rlim_t limit;
    bool serves;
  } cases[] = {
      {40, true},
      {9, true},  // standard streams, one loop (3), the listener, one connection, the event log
      {6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    testing::TempDir here;
    const std::string path = here.file("eventlog");
    ChildProcess p({kBinary, "-eventlog", path}, testing::ChildSetup{.openFileLimit = c.limit});
    if (!c.serves) {
      ASSERT_TRUE(p.wait());
      EXPECT_EQ(p.exitCode(), 1);
      EXPECT_EQ(withTimesCut(p.stderrText()),
                kStartLine + R"({"level":"fatal","error":"listen tcp :8080: socket: too many )"
                             R"(open files","time":"T","message":"Cant listen on :8080"})"
                             "\n");
      EXPECT_EQ(testing::readFile(path), "");
      continue;
    }
    ASSERT_TRUE(testing::waitForPort(8080)) << p.stderrText();
    for (const char* t : {"10:00:00", "10:00:30"}) {
      const testing::RawResponse r =
          testing::exchange(8080, "GET /event?name=A&time=2022-01-05T" + std::string(t) +
                                      "Z HTTP/1.1\r\nHost: a\r\n\r\n");
      EXPECT_EQ(r.head.substr(0, 15), "HTTP/1.1 200 OK");
    }
    EXPECT_EQ(testing::exchange(8080, "GET /state HTTP/1.1\r\nHost: a\r\n\r\n").body,
              R"({"A":{"05.01.22":30}})");
    p.signal(SIGTERM);
    ASSERT_TRUE(p.wait());
    EXPECT_EQ(p.termSignal(), SIGTERM);
    EXPECT_EQ(testing::readFile(path), "2022-01-05T10:00:00Z;A\r\n2022-01-05T10:00:30Z;A\r\n");
  }
}

// Idle connections take every descriptor the limit leaves but a few: the listener stops
// accepting there, so that an event on a connection that is already open can still be stored.
// Once connections end, accepting goes on.
TEST_F(ServiceTest, IdleConnectionsLeaveTheEventLogADescriptor) {
  const std::string path = dir.file("eventlog");
  ChildProcess p({kBinary, "-eventlog", path}, testing::ChildSetup{.openFileLimit = 40});
  ASSERT_TRUE(testing::waitForPort(8080)) << p.stderrText();
  testing::RawClient open(8080);
  open.send("GET /tags HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(open.read().body, "null");

  const std::string pausedLine = ": too many open files; retrying in ";
  std::vector<std::unique_ptr<testing::RawClient>> idle;
  for (int i = 0; i < 60; ++i) idle.push_back(std::make_unique<testing::RawClient>(8080));
  for (int i = 0; i < 500 && p.stderrText().find(pausedLine) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(p.stderrText().find(pausedLine), std::string::npos) << p.stderrText();

  open.send("GET /event?name=A&time=2022-01-05T10:00:00Z HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(open.read().head.substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(testing::readFile(path), "2022-01-05T10:00:00Z;A\r\n");

  idle.clear();
  EXPECT_EQ(testing::exchange(8080, "GET /tags HTTP/1.1\r\nHost: a\r\n\r\n").head.substr(0, 15),
            "HTTP/1.1 200 OK");
  p.signal(SIGTERM);
  ASSERT_TRUE(p.wait());

  // The start line, the pauses (each with its date) and the event's line, nothing else.
  static const std::regex pause(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d http: Accept error: accept tcp )"
                                R"((\[::\]|0\.0\.0\.0):8080: too many open files; retrying in )"
                                R"(((5|10|20|40|80|160|320|640)ms|1s))");
  std::string json;
  for (const std::string& line : testing::lines(withTimesCut(p.stderrText()))) {
    if (line.starts_with("{")) {
      json += line + "\n";
    } else {
      EXPECT_TRUE(std::regex_match(line, pause)) << line;
    }
  }
  EXPECT_EQ(json, kStartLine + kHandleLine);
}

}  // namespace
}  // namespace lomvar
