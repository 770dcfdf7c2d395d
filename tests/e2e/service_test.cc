// End-to-end tests of the real binary: its command line, start-up, closing step, exit statuses
// and signals, inherited ones included. They use port 8080 and run one at a time.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "flags.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/support.h"

namespace lomvar {
namespace {

using testing::ChildProcess;
using testing::PortHolder;

const std::string kBinary = LOMVAR_BINARY;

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

const std::string kStartLine = R"({"level":"info","time":"T","message":"Start Lomvar Service"})"
                               "\n";
const std::string kHandleLine = R"({"level":"debug","time":"T","message":"Handle New Event"})"
                                "\n";
class ServiceTest : public ::testing::Test {
 protected:
  // Runs the service with port 8080 taken, so that it starts, replays, records the closing event
  // and exits at once.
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

TEST_F(ServiceTest, PortTakenEndsServingAndRecordsTheClosingEvent) {
  const std::string path = dir.file("eventlog");
  ChildProcess& p = runWithPortTaken(path);
  EXPECT_EQ(p.exitCode(), 0);
  const auto logged = testing::lines(p.stderrText());
  ASSERT_EQ(logged.size(), 2u) << p.stderrText();
  // {"level":"info","time":"<25 bytes of local time>","message":"Start Lomvar Service"}
  const std::string prefix = R"({"level":"info","time":")";
  ASSERT_GT(logged[0].size(), prefix.size() + 25);
  const std::string time = logged[0].substr(prefix.size(), 25);
  EXPECT_EQ(logged[0], prefix + time + R"(","message":"Start Lomvar Service"})");
  testing::at(time);
  EXPECT_NE(logged[1].find(R"("message":"Handle New Event")"), std::string::npos);

  const std::string file = testing::readFile(path);
  EXPECT_EQ(file.size(), 25 + std::string(";Nothing\r\n").size());
  EXPECT_EQ(file.substr(25), ";Nothing\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second run credits "Nothing" with the time between the runs.
  ChildProcess& again = runWithPortTaken(path);
  EXPECT_EQ(again.exitCode(), 0);
  const auto lines = testing::lines(testing::readFile(path));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].substr(25), ";Nothing\r");
  EXPECT_NE(again.stderrText().find(R"("Day Duration":)"), std::string::npos);
  EXPECT_NE(again.stderrText().find(R"("typ":"Nothing")"), std::string::npos);
}

TEST_F(ServiceTest, ReplayFailureIsFatalWithoutClosingEvent) {
  const std::string path = dir.file("eventlog");
  const std::string damaged = "2022-01-05T10:00:00+01:00;A\r\n\r\n";
  testing::writeFile(path, damaged);
  ChildProcess& p = runWithPortTaken(path);
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_EQ(testing::readFile(path), damaged);
  const auto logged = testing::lines(p.stderrText());
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back().substr(0, 17), R"({"level":"fatal",)");
  EXPECT_NE(logged.back().find(R"("TimeString":"",)"), std::string::npos);
  EXPECT_NE(logged.back().find(R"("message":"Cant parse time from eventlog"})"),
            std::string::npos);
}

TEST_F(ServiceTest, FailedClosingAppendExitsWithStatus2) {
  const std::string path = dir.file("missing/eventlog");
  ChildProcess& p = runWithPortTaken(path);
  EXPECT_EQ(p.exitCode(), 2);
  const std::string err = p.stderrText();
  const std::string tail = "panic: open " + path + ": no such file or directory\n";
  ASSERT_GE(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
}

TEST_F(ServiceTest, SignalsEndTheServiceWithoutClosingEvent) {
  const std::string path = dir.file("eventlog");
  std::string expected;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    ChildProcess p({kBinary, "-eventlog", path});
    ASSERT_TRUE(testing::waitForPort(8080)) << p.stderrText();
    const testing::RawResponse r = testing::exchange(
        8080, "GET /event?name=s" + std::to_string(sig) +
                  "&time=2022-01-05T10:00:0" + std::to_string(sig % 10) + "Z HTTP/1.1\r\nHost: a\r\n\r\n");
    EXPECT_EQ(r.head.substr(0, 15), "HTTP/1.1 200 OK");
    expected += "2022-01-05T10:00:0" + std::to_string(sig % 10) + "Z;s" + std::to_string(sig) +
                "\r\n";
    p.signal(sig);
    ASSERT_TRUE(p.wait());
    EXPECT_EQ(p.termSignal(), sig);
    EXPECT_EQ(testing::readFile(path), expected) << "no closing event";
  }

  // The next start replays the events and credits the last one up to its closing event.
  ChildProcess& p = runWithPortTaken(path);
  EXPECT_EQ(p.exitCode(), 0);
  const std::string err = p.stderrText();
  EXPECT_NE(err.find(R"("Day Duration":-3,"Day":"05.01.22","typ":"s15")"), std::string::npos)
      << err;
  EXPECT_NE(err.find(R"("Day Duration":-1,"Day":"05.01.22","typ":"s2")"), std::string::npos)
      << err;
  EXPECT_NE(err.find(R"("typ":"s1")"), std::string::npos) << "SIGHUP's event is credited at the end";
  EXPECT_EQ(testing::lines(testing::readFile(path)).size(), 4u);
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

}  // namespace
}  // namespace lomvar
