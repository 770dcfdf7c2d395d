// End-to-end tests of the client lomvar-event: the times it reads and what it makes of them (with
// -n, which sends nothing), what --undo, --retag and a break send, and against the real service
// on port 8080 (of the test process's own network) what reaches the event log for awkward names and
// times, how refusals and failures are reported and how the offline queue keeps what could not be
// sent. Every run gets a state directory of its own (XDG_STATE_HOME), where the queue lies. The
// checkout's wrapper, scripts/lomvar-event, is run on a copy of a checkout.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/support.h"
#include "time/rfc3339.h"

#include <date/tz.h>

namespace lomvar {
namespace {

using testing::ChildProcess;
using testing::kBinary;

// LOMVAR_EVENT_BINARY is a macro the build defines as the path of the client program, so the tests
// run that binary and not one found on the PATH.
const std::string kClient = LOMVAR_EVENT_BINARY;
// The text has no trailing slash, and that matters: the client repeats the URL as given in its
// error messages and in the queue's "url" field, and the tests compare both character by
// character.
const std::string kUrl = "http://127.0.0.1:8080";
// The end of the client's message for a time it cannot read, line feed included. Two tests build
// whole expected messages from it, so a change to the client's wording has to be made here once,
// and exactly.
const std::string kTimeForms =
    "give it as -20m, \"20 minutes ago\", 12:30, \"yesterday 18:00\", \"2026-12-18 09:00\" or "
    "2026-12-18T09:00+01:00 (see --help)\n";

// client() fills this by position, and err comes before out. Both are strings, so swapping them in
// one place would still compile and would make the tests check the wrong stream.
struct ClientRun {
  int status;
  std::string err;
  std::string out;
};

// The client's command line run through env(1), so that each "NAME=value" of env replaces this
// process's value of NAME (an entry added to the environment would come after the inherited one,
// and the first one counts).
std::vector<std::string> clientCommand(const std::vector<std::string>& args,
                                       const std::vector<std::string>& env,
                                       const std::string& program = kClient) {
  // env(1) takes leading NAME=value words as assignments and the first word without "=" as the
  // program, so the order must be assignments, program, arguments. An entry such as
  // "LOMVAR_EVENTLOG=" sets the variable to an empty value; it does not remove it.
  std::vector<std::string> argv{"/usr/bin/env"};
  argv.insert(argv.end(), env.begin(), env.end());
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Unlike ClientTest::client(), this adds no variables of its own. The caller has to pass
// XDG_STATE_HOME, or the client would use the state directory of whoever runs the tests.
testing::ProgramRun runClient(const std::vector<std::string>& args,
                              const std::vector<std::string>& env) {
  return testing::runProgram(clientCommand(args, env));
}

// SetUp starts nothing: each test calls startService() itself, since some first write an event log
// for the service to replay and one needs the service down for its first calls. The port is fixed
// at 8080, so tests of this kind cannot run side by side in one network.
class ClientTest : public ::testing::Test {
 protected:
  // Starts the service with its event log at path and waits until it serves port 8080.
  void startService(const std::string& path) {
    // The port has to be free first; otherwise the client would talk to a foreign process and the
    // checks of the event log would fail for no visible reason. An ASSERT here leaves just this
    // function, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_FALSE(testing::waitForPort(8080, 20)) << "port 8080 is in use by something else";
    service = std::make_unique<ChildProcess>(std::vector<std::string>{kBinary, "-eventlog", path});
    ASSERT_TRUE(testing::waitForPort(8080)) << service->stderrText();
    // An answer on the port does not prove that this child gave it, so the child must also still
    // be running: wait(0) asks without waiting whether it has ended.
    ASSERT_FALSE(service->wait(0)) << service->stderrText();
  }

  // Runs the client with args, LOMVAR_URL pointing at the service and its state (the queue) in
  // this test's directory.
  ClientRun client(const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}) const {
    // env(1) applies assignments from left to right and the last one for a name wins, so the
    // defaults come first and a test's own entries after them. The empty LOMVAR_EVENTLOG hides any
    // value inherited from the developer's shell; a test that needs the client to read the event
    // log passes the path in env or with --eventlog.
    std::vector<std::string> fullEnv{"LOMVAR_URL=" + kUrl, "XDG_STATE_HOME=" + dir.file("state"),
                                     "LOMVAR_EVENTLOG="};
    fullEnv.insert(fullEnv.end(), env.begin(), env.end());
    ChildProcess p(clientCommand(args, fullEnv));
    EXPECT_TRUE(p.wait(40000));
    return {p.exitCode(), p.stderrText(), p.stdoutText()};
  }
  // The client puts its queue at lomvar/queue below XDG_STATE_HOME, so this path must agree with
  // the value that client() passes.
  std::string queuePath() const { return dir.file("state/lomvar/queue"); }

  // Members are destroyed in reverse order, so the service object goes before the directory that
  // holds its event log. Keep dir declared first.
  testing::TempDir dir;
  std::unique_ptr<ChildProcess> service;
};

// Each name holds a character with a meaning of its own in a URL query (blank, plus, ampersand,
// percent, equals) or bytes outside ASCII. The log must show the name unchanged, so an encoding
// slip on either side shows up here.
TEST_F(ClientTest, EncodesNamesAndTimes) {
  const std::string path = dir.file("eventlog");
  ASSERT_NO_FATAL_FAILURE(startService(path));
  const struct {
    std::string tag;
    std::string time;
    std::string line;
  } events[] = {
      {"a b", "2022-01-05T10:00:00+01:00", "2022-01-05T10:00:00+01:00;a b\r\n"},
      {"c+d", "2022-01-05T10:00:30+01:00", "2022-01-05T10:00:30+01:00;c+d\r\n"},
      {"x&y", "2022-01-05T10:01:30+01:00", "2022-01-05T10:01:30+01:00;x&y\r\n"},
      {"\xc3\xa9", "2022-01-05T09:02:30Z", "2022-01-05T09:02:30Z;\xc3\xa9\r\n"},
      {"50% = half", "2022-01-05T10:03:00.75+01:00", "2022-01-05T10:03:00+01:00;50% = half\r\n"},
      {"", "2022-01-05T10:04:00+01:00", "2022-01-05T10:04:00+01:00;\r\n"},
  };
  // The expected log grows with the events and is compared whole after each one, so a lost,
  // doubled or reordered line fails at the event that caused it.
  std::string expected;
  for (const auto& e : events) {
    SCOPED_TRACE(e.tag);
    const ClientRun run = client({e.tag, e.time});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    expected += e.line;
    EXPECT_EQ(testing::readFile(path), expected);
  }
  // The fraction counts while the service runs: 10:03:00.75 to 10:04:00 is 59 seconds.
  const testing::RawResponse state =
      testing::exchange(8080, "GET /state HTTP/1.1\r\nHost: a\r\n\r\n");
  EXPECT_EQ(state.body,
            R"({"50% = half":{"05.01.22":59},"a b":{"05.01.22":30},"c+d":{"05.01.22":60},)"
            R"("x\u0026y":{"05.01.22":60},)"
            "\"\xc3\xa9\":{\"05.01.22\":30}}");

  // Without a time the service's clock gives it; "--" lets a tag begin with a dash.
  const ClientRun now = client({"--", "-dash-"});
  EXPECT_EQ(now.status, 0);
  EXPECT_EQ(now.err, "");
  const std::string file = testing::readFile(path);
  // 25 is the length of a time with a numeric offset, such as 2022-01-05T10:00:00+01:00. The size
  // is asserted before the slices below, which would throw if the file were shorter than their
  // start. The time comes from the clock, so it is just parsed at the end and not compared with a
  // value.
  ASSERT_EQ(file.size(), expected.size() + 25 + std::string(";-dash-\r\n").size());
  EXPECT_EQ(file.substr(0, expected.size()), expected);
  EXPECT_EQ(file.substr(expected.size() + 25), ";-dash-\r\n");
  testing::at(file.substr(expected.size(), 25));
}

// The status tells who said no: 2 when the client itself rejects the command line or the time, 1
// when the service answered with a refusal. Of these cases just the line feed in the name gets as
// far as the service.
TEST_F(ClientTest, ReportsRefusalsAndUsageErrors) {
  const std::string path = dir.file("eventlog");
  ASSERT_NO_FATAL_FAILURE(startService(path));
  // The client prints this alone for a wrong number of arguments and after a message of its own
  // for misused options. An unreadable time gets the list of time forms instead.
  const std::string usage =
      "Usage: lomvar-event [-u URL] [-n] [--] TAG [TIME]\n"
      "       lomvar-event [-u URL] [-n] [--eventlog PATH] [--] TAG FROM UNTIL\n"
      "       lomvar-event [-u URL] [-n] [--eventlog PATH] --undo\n"
      "       lomvar-event [-u URL] [-n] [--eventlog PATH] --retag TAG\n"
      "       lomvar-event [-u URL] [-n] --flush\n";
  const struct {
    std::string what;
    std::vector<std::string> args;
    int status;
    std::string errStart;  // the start of standard error; all of it when wholeErr
    bool wholeErr;
  } cases[] = {
      {"plus sent as a blank",
       {"coding", "2022-01-05T10:00:00 01:00"},
       2,
       "lomvar-event: cannot read the time \"2022-01-05T10:00:00 01:00\": " + kTimeForms,
       true},
      {"a day without a time of day",
       {"coding", "yesterday"},
       2,
       "lomvar-event: cannot read the time \"yesterday\": " + kTimeForms,
       true},
      {"line feed in the name",
       {"a\nb"},
       1,
       "lomvar-event: the service refused the event (HTTP 400): Cant store event: event name "
       "holds a carriage return or a line feed\n",
       true},
      {"no tag", {}, 2, usage, true},
      {"four arguments", {"a", "b", "c", "d"}, 2, usage, true},
      {"a break with an unreadable UNTIL",
       {"a", "2022-01-05T10:00+01:00", "later"},
       2,
       "lomvar-event: cannot read the time \"later\": " + kTimeForms,
       true},
      {"a break that ends before it begins",
       {"a", "2022-01-05T10:00+01:00", "2022-01-05T09:00+01:00"},
       2,
       "lomvar-event: UNTIL (2022-01-05T09:00:00+01:00) is not after FROM "
       "(2022-01-05T10:00:00+01:00): a break ends after it begins\n",
       true},
      {"a break still to come",
       {"a", "2022-01-05T10:00+01:00", "2999-01-05T09:00+01:00"},
       2,
       "lomvar-event: UNTIL (2999-01-05T09:00:00+01:00) is still to come: record a break once it "
       "is over, or its start alone now\n",
       true},
      {"retag with a time",
       {"--retag", "a", "12:00"},
       2,
       "lomvar-event: --retag takes no TIME: the event keeps its own\n" + usage,
       true},
      {"undo and retag",
       {"--undo", "--retag", "a"},
       2,
       "lomvar-event: --undo, --retag and --flush go one at a time\n" + usage,
       true},
      {"-u without a URL", {"-u"}, 2, "lomvar-event: -u needs a URL\n", true},
      {"-u of another scheme",
       {"-u", "https://example.com", "a"},
       2,
       "lomvar-event: -u: \"https://example.com\" is not an http URL like http://localhost:8080\n",
       true},
      {"undo with a tag",
       {"--undo", "a"},
       2,
       "lomvar-event: --undo takes no TAG or TIME\n" + usage,
       true},
      {"unknown option", {"-x", "a"}, 2, "lomvar-event: unknown option -x\n" + usage, true},
      {"a tag no event log line can hold",
       {std::string(65536, 'x')},
       2,
       "lomvar-event: TAG is 65536 bytes long; a line of the event log holds 65535 bytes\n",
       true},
  };
  // All cases share one service and one event log, so the single check after the loop proves that
  // none of them left a line. The year 2999 keeps that UNTIL in the future whenever the test runs,
  // and the tag of 65536 bytes is one byte over the limit.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ClientRun run = client(c.args);
    EXPECT_EQ(run.status, c.status);
    if (c.wholeErr) {
      EXPECT_EQ(run.err, c.errStart);
    } else {
      EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart);
    }
  }
  EXPECT_EQ(testing::readFile(path), "") << "nothing is recorded";
}

// A wrong tag taken back with --undo and a time typed as people do, through the real service.
TEST_F(ClientTest, UndoAndTypedTimesReachTheEventLog) {
  // The log is written before the service starts because the service replays it at start, while
  // --undo reads the same file directly. Both must know these two events for the state and the
  // replacement to fit together.
  const std::string path = dir.file("eventlog");
  testing::writeFile(path,
                     "2022-01-05T09:00:00+01:00;coding\r\n2022-01-05T12:00:00+01:00;lunch\r\n");
  ASSERT_NO_FATAL_FAILURE(startService(path));
  // The path is given as an option because client() leaves LOMVAR_EVENTLOG empty. --undo does not
  // delete the lunch line: it adds a "(undo)" line and then the earlier activity, both at lunch's
  // own time.
  const ClientRun undo = client({"--eventlog", path, "--undo"});
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(undo.out,
            "sent \"(undo)\", then \"coding\" at 2022-01-05T12:00:00+01:00 (in place of "
            "\"lunch\", line 2 of " +
                path + ")\n");
  // The typed time has no offset and no TZ is passed, so the client reads it in the zone inherited
  // from the test process; the expected line has +01:00. A plain event that is sent prints
  // nothing, unlike --undo, which says what it chose.
  const ClientRun typed = client({"", "2022-01-05 17:30"});
  EXPECT_EQ(typed.status, 0);
  EXPECT_EQ(typed.err, "");
  EXPECT_EQ(typed.out, "");
  EXPECT_EQ(testing::readFile(path),
            "2022-01-05T09:00:00+01:00;coding\r\n2022-01-05T12:00:00+01:00;lunch\r\n"
            "2022-01-05T12:00:00+01:00;(undo)\r\n2022-01-05T12:00:00+01:00;coding\r\n"
            "2022-01-05T17:30:00+01:00;\r\n");
  // The service credits in arrival order: lunch and the undo keep a 0-second entry.
  const testing::RawResponse state =
      testing::exchange(8080, "GET /state HTTP/1.1\r\nHost: a\r\n\r\n");
  // coding runs from 09:00 to 12:00 (10800 seconds) and again from 12:00 to 17:30 (19800), 30600
  // in all. lunch and "(undo)" are each followed by an event at the same instant, which leaves
  // them 0 seconds.
  EXPECT_EQ(state.body,
            "{\"(undo)\":{\"05.01.22\":0},\"coding\":{\"05.01.22\":30600},"
            "\"lunch\":{\"05.01.22\":0}}");
  EXPECT_FALSE(std::filesystem::exists(queuePath())) << "nothing was queued";
}

// A request the service drops (it cannot write its event log) has no answer: the event waits in
// the queue, marked as sent, and the next call, which finds no line of it in the event log, sends
// it again.
TEST_F(ClientTest, ARequestDroppedForAFailedAppendWaitsInTheQueue) {
  // The directory does not exist, so the service starts and listens but cannot append. Creating
  // the directory later is enough to cure it while the same process keeps running.
  const std::string path = dir.file("missing/eventlog");
  ASSERT_NO_FATAL_FAILURE(startService(path));
  // LOMVAR_EVENTLOG is passed because the client has to look in the log to decide whether an
  // unanswered event arrived. Without that look it could record the event twice or lose it. Status
  // 4 means that the event is waiting in the queue.
  const ClientRun run = client({"coding", "2022-01-05T09:00+01:00"}, {"LOMVAR_EVENTLOG=" + path});
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "lomvar-event: the service at " + kUrl +
                " closed the connection without an answer: the event may be recorded or not (the "
                "service closes the connection when it cannot write its event log)\n"
                "lomvar-event: queued \"coding\" at 2022-01-05T09:00:00+01:00 in " +
                queuePath() +
                " (it is sent again unless the event log shows that it arrived)\n"
                "lomvar-event: 1 event waits in " +
                queuePath() + "; the next call sends it first, or lomvar-event --flush\n");
  // Now the append can succeed. The log file itself is still absent, so the client finds no line
  // for the queued event and sends it again; the log then holds it exactly once. The emptied queue
  // file stays in place.
  std::filesystem::create_directories(dir.file("missing"));
  const ClientRun flush = client({"--flush"}, {"LOMVAR_EVENTLOG=" + path});
  EXPECT_EQ(flush.status, 0);
  EXPECT_EQ(flush.err, "");
  EXPECT_EQ(flush.out, "sent queued \"coding\" at 2022-01-05T09:00:00+01:00\n");
  EXPECT_EQ(testing::readFile(path), "2022-01-05T09:00:00+01:00;coding\r\n");
  EXPECT_EQ(testing::readFile(queuePath()), "");
}

// A service that cannot be reached: the event waits with the time it was meant for (the client's
// clock, for one without a TIME), and the next call sends it before its own.
TEST_F(ClientTest, AnEventForAServiceThatIsDownWaitsAndGoesFirstNextTime) {
  ASSERT_FALSE(testing::waitForPort(8080, 20)) << "port 8080 is in use by something else";
  // The client takes the time from its own clock at some moment between these two readings, so the
  // queued time must lie between them, ends included. An exact comparison would fail whenever a
  // second ticks over during the run.
  const int64_t before = std::time(nullptr);
  const ClientRun down = client({"coding"});
  const int64_t after = std::time(nullptr);
  EXPECT_EQ(down.status, 4);
  const std::string queued = testing::readFile(queuePath());
  // A queue entry is one line of JSON with url, time and name in this order. The start is
  // asserted, since the slices after it count from the end of this text and would throw on a
  // shorter file.
  const std::string head = "{\"url\":\"" + kUrl + "\",\"time\":\"";
  ASSERT_EQ(queued.substr(0, head.size()), head) << queued;
  const Instant meant = testing::at(queued.substr(head.size(), 25));
  EXPECT_GE(meant.unixSeconds, before);
  EXPECT_LE(meant.unixSeconds, after);
  EXPECT_EQ(queued.substr(head.size() + 25), "\",\"name\":\"coding\"}\n");
  const std::string refused =
      "lomvar-event: cannot reach the service at " + kUrl + ": connect: Connection refused\n";
  EXPECT_EQ(down.err.substr(0, refused.size()), refused);
  // "-1s" begins with a dash but stands in the place of TIME, so it is read as one second ago and
  // not as an option. The earlier event is still undeliverable, and this one joins it in the
  // queue.
  const ClientRun second = client({"lunch", "-1s"});
  EXPECT_EQ(second.status, 4);
  EXPECT_EQ(testing::lines(testing::readFile(queuePath())).size(), 2u);

  const std::string path = dir.file("eventlog");
  ASSERT_NO_FATAL_FAILURE(startService(path));
  // Standard output has a line for each of the two queued events and none for the stop itself,
  // which is sent last. Sending in the order of the queue matters because the service credits
  // events in the order they arrive.
  const ClientRun next = client({"", "now"});
  EXPECT_EQ(next.status, 0);
  EXPECT_EQ(next.err, "");
  const std::vector<std::string> out = testing::lines(next.out);
  ASSERT_EQ(out.size(), 2u) << next.out;
  EXPECT_EQ(out[0], "sent queued \"coding\" at " + formatRfc3339(meant));
  // Here 25 is the length of the compared text, up to the first two digits of the year; the rest
  // depends on the clock. In the log lines below, 25 is the length of the time before the
  // semicolon. lines() takes off the line feed and leaves the carriage return.
  EXPECT_EQ(out[1].substr(0, 25), "sent queued \"lunch\" at 20");
  const std::vector<std::string> log = testing::lines(testing::readFile(path));
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], formatRfc3339(meant) + ";coding\r");
  EXPECT_EQ(log[1].substr(25), ";lunch\r");
  EXPECT_EQ(log[2].substr(25), ";\r");
  EXPECT_EQ(testing::readFile(queuePath()), "");
}

// From a checkout, scripts/lomvar-event runs the client of build/release, and --undo reads the
// event log that scripts/run.sh writes, var/eventlog, unless another is named.
TEST(ClientWrapperTest, RunsTheBuiltClientOnTheCheckoutsEventLog) {
  // The temporary directory imitates the layout of a checkout: the wrapper, the built client and
  // var/eventlog at their usual relative places. The expected output names the log inside this
  // copy, so the wrapper must find its files from where it lies and not from the real checkout.
  testing::TempDir checkout;
  std::filesystem::create_directories(checkout.file("scripts"));
  std::filesystem::create_directories(checkout.file("build/release"));
  std::filesystem::create_directories(checkout.file("var"));
  std::filesystem::copy_file(std::string(LOMVAR_SOURCE_DIR) + "/scripts/lomvar-event",
                             checkout.file("scripts/lomvar-event"));
  std::filesystem::copy_file(kClient, checkout.file("build/release/lomvar-event"));
  testing::writeFile(checkout.file("var/eventlog"),
                     "2026-12-18T09:00:00+01:00;coding\r\n2026-12-18T12:00:00+01:00;lunch\r\n");
  testing::writeFile(checkout.file("other"), "2026-12-18T09:00:00+01:00;x\r\n");
  const std::vector<std::string> env{"TZ=Europe/Berlin", "XDG_STATE_HOME=" + checkout.file("s")};
  const std::string wrapper = checkout.file("scripts/lomvar-event");
  // LOMVAR_EVENTLOG is set to empty, which must count as not given, so that the wrapper falls back
  // to var/eventlog. It is the last entry on purpose: the loop below replaces it through back().
  std::vector<std::string> noLog = env;
  noLog.push_back("LOMVAR_EVENTLOG=");
  testing::ProgramRun run = testing::runProgram(clientCommand({"-n", "--undo"}, noLog, wrapper));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "would send \"(undo)\", then \"coding\" at 2026-12-18T12:00:00+01:00 (in "
            "place of \"lunch\", line 2 of " +
                checkout.file("var/eventlog") + ")\n");
  // Two ways to name another log: the option (four words) and the variable (two words, which is
  // how the loop tells them apart). The other log holds a single event, so nothing ran before it
  // and undoing it sends a stop.
  for (const auto& given :
       {std::vector<std::string>{"-n", "--eventlog", checkout.file("other"), "--undo"},
        std::vector<std::string>{"-n", "--undo"}}) {
    std::vector<std::string> withEnv = noLog;
    if (given.size() == 2) withEnv.back() = "LOMVAR_EVENTLOG=" + checkout.file("other");
    run = testing::runProgram(clientCommand(given, withEnv, wrapper));
    EXPECT_EQ(run.out,
              "would send \"(undo)\", then '' (a stop) at 2026-12-18T09:00:00+01:00 (in "
              "place of \"x\", line 1 of " +
                  checkout.file("other") + ")\n");
  }
  // The wrapper has to hand on the client's exit status and standard error. The 38 characters are
  // the message, its line feed and the first letter of the usage text.
  run = testing::runProgram(clientCommand({"--bogus"}, noLog, wrapper));
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err.substr(0, 38), "lomvar-event: unknown option --bogus\nU");
}

// A break and a retag through the real service: what reaches the event log, and what the service
// and the report tool make of it.
TEST_F(ClientTest, ABreakAndARetagReachTheEventLog) {
  const std::string path = dir.file("eventlog");
  testing::writeFile(path,
                     "2022-01-05T09:00:00+01:00;coding\r\n"
                     "2022-01-05T14:00:00+01:00;review\r\n");
  ASSERT_NO_FATAL_FAILURE(startService(path));
  const std::vector<std::string> env{"LOMVAR_EVENTLOG=" + path, "TZ=Europe/Berlin"};
  // A break is two events: the tag at FROM, and at UNTIL whatever was running when the break
  // began. coding is in force at 12:30, so it resumes at 13:15.
  const ClientRun lunch = client({"lunch", "2022-01-05 12:30", "2022-01-05 13:15"}, env);
  EXPECT_EQ(lunch.status, 0);
  EXPECT_EQ(lunch.err, "");
  EXPECT_EQ(lunch.out,
            "sent \"lunch\" at 2022-01-05T12:30:00+01:00, then \"coding\" at "
            "2022-01-05T13:15:00+01:00\n");
  // An event between FROM and UNTIL would end the break early: refused, nothing sent.
  const ClientRun across = client({"tea", "2022-01-05 12:00", "2022-01-05 12:45"}, env);
  EXPECT_EQ(across.status, 2);
  EXPECT_EQ(across.out, "");
  EXPECT_EQ(across.err,
            "lomvar-event: an event lies between FROM and UNTIL: \"lunch\" at "
            "2022-01-05T12:30:00+01:00, line 3 of " +
                path +
                "; the break would end there. Record its pieces one by one "
                "instead\n");
  // A break that ends where another event begins leaves that event in force.
  const ClientRun call = client({"call", "2022-01-05 13:45", "2022-01-05 14:00"}, env);
  // review already starts at 14:00, the end of this break. A second event at that instant would
  // come later in the file and take over from review, so the client sends just the start.
  EXPECT_EQ(call.status, 0);
  EXPECT_EQ(call.out,
            "sent \"call\" at 2022-01-05T13:45:00+01:00 (\"review\" at "
            "2022-01-05T14:00:00+01:00, line 2 of " +
                path + ", follows it)\n");
  const ClientRun retag = client({"--retag", "meeting"}, env);
  EXPECT_EQ(retag.status, 0);
  EXPECT_EQ(retag.err, "");
  EXPECT_EQ(retag.out,
            "sent \"meeting\" at 2022-01-05T14:00:00+01:00 (in place of \"review\", "
            "line 2 of " +
                path + ")\n");
  ASSERT_EQ(client({"", "2022-01-05 17:00"}, env).status, 0);
  EXPECT_EQ(testing::readFile(path),
            "2022-01-05T09:00:00+01:00;coding\r\n2022-01-05T14:00:00+01:00;review\r\n"
            "2022-01-05T12:30:00+01:00;lunch\r\n2022-01-05T13:15:00+01:00;coding\r\n"
            "2022-01-05T13:45:00+01:00;call\r\n2022-01-05T14:00:00+01:00;meeting\r\n"
            "2022-01-05T17:00:00+01:00;\r\n");
  // With --order time the report sorts the events first. coding gets 09:00 to 12:30 (12600
  // seconds) and 13:15 to 13:45 (1800), 14400 in all. review is replaced at its own instant, runs
  // for no time and has no row.
  const testing::ProgramRun days =
      testing::runReport({"days", "--eventlog", path, "--order", "time", "--from", "2022-01-05",
                          "--to", "2022-01-05", "--format", "csv"},
                         {"TZ=Europe/Berlin"});
  EXPECT_EQ(days.status, 0) << days.err;
  EXPECT_EQ(days.out,
            "date,tag,seconds,hours\r\n2022-01-05,call,900,0.25\r\n2022-01-05,coding,14400,4.00\r\n"
            "2022-01-05,lunch,2700,0.75\r\n2022-01-05,meeting,10800,3.00\r\n");
}

// The client's local zone in these tests.
const date::time_zone& berlin() {
  // The zone is looked up once and lives as long as the program, so handing out a reference is
  // sound. It must be the zone that dryRun() passes as TZ, or the expected times would differ from
  // the client's.
  static const date::time_zone* zone = date::locate_zone("Europe/Berlin");
  return *zone;
}

// unixSeconds as RFC 3339 in Berlin's offset at that moment.
std::string berlinText(int64_t unixSeconds) {
  // The offset is asked for at this very moment, so it follows summer time: 3600 seconds in
  // January, 7200 in July.
  const auto info = berlin().get_info(date::sys_seconds{std::chrono::seconds{unixSeconds}});
  return formatRfc3339(Instant{unixSeconds, 0, static_cast<int32_t>(info.offset.count())});
}

// What a time form should come out as, given the moment the client read its clock.
using Expected = std::function<std::string(int64_t now)>;

// For forms that do not depend on the clock; the moment passed in is ignored.
Expected exactly(std::string text) {
  return [text](int64_t) { return text; };
}
// Subtracts elapsed seconds before turning to local time, so "-2h" across a clock change goes back
// two real hours, whatever the wall clock shows.
Expected before(int64_t seconds) {
  return [seconds](int64_t now) { return berlinText(now - seconds); };
}
// hh:mm:ss on the Berlin day daysBack days before today's.
Expected wallTime(int daysBack, int h, int m, int s) {
  // The day is taken from Berlin time, not UTC. At 23:30Z on January 10 it is already January 11
  // in Berlin, so one day back is the 10th. choose::earliest settles a wall time that comes twice,
  // where to_sys would otherwise throw. The captures are copies because the function outlives this
  // call.
  return [=](int64_t now) {
    const auto local = berlin().to_local(date::sys_seconds{std::chrono::seconds{now}});
    const auto day = date::floor<date::days>(local) - date::days{daysBack};
    const auto wall =
        day + std::chrono::hours{h} + std::chrono::minutes{m} + std::chrono::seconds{s};
    return berlinText(berlin().to_sys(wall, date::choose::earliest).time_since_epoch().count());
  };
}

// With -n the client reads and decides but sends nothing, so no service is needed. The zone is
// fixed to Berlin, the state directory is fresh for each run and stays until the client has ended,
// and a test that needs an event log has to name it with --eventlog.
testing::ProgramRun dryRun(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"-n"};
  argv.insert(argv.end(), args.begin(), args.end());
  testing::TempDir state;
  return runClient(argv,
                   {"TZ=Europe/Berlin", "XDG_STATE_HOME=" + state.path(), "LOMVAR_EVENTLOG="});
}

TEST(ClientTimeTest, ReadsTimesAsPeopleTypeThemAndSendsRfc3339WithSecondsAndAnOffset) {
  // A time without an offset gets Berlin's for that date, +01:00 in December and +02:00 in July. A
  // given offset is kept and never converted, though its spelling is made uniform: -0330 becomes
  // -03:30, z becomes Z and a decimal comma becomes a point.
  const struct {
    std::string typed;
    Expected sent;
  } forms[] = {
      {"-20m", before(1200)},
      {"-1h30m", before(5400)},
      {"-90s", before(90)},
      {"-2h", before(7200)},
      {"20 minutes ago", before(1200)},
      {"1 hour 20 minutes ago", before(4800)},
      {"an hour ago", before(3600)},
      {"90 s ago", before(90)},
      {"5min ago", before(300)},
      {"now", before(0)},
      {"today 0:00", wallTime(0, 0, 0, 0)},
      {"today 0", wallTime(0, 0, 0, 0)},
      {"yesterday 18:00", wallTime(1, 18, 0, 0)},
      {"yesterday 9", wallTime(1, 9, 0, 0)},
      {"yesterday 9h", wallTime(1, 9, 0, 0)},
      {"Yesterday 23:59:59", wallTime(1, 23, 59, 59)},
      {"2026-12-18 09:00", exactly("2026-12-18T09:00:00+01:00")},
      {"2026-12-18T09:00", exactly("2026-12-18T09:00:00+01:00")},
      {"2026-07-01 9:00:15", exactly("2026-07-01T09:00:15+02:00")},
      {"2026-12-18T09:00:00,5", exactly("2026-12-18T09:00:00.5+01:00")},
      {"2026-12-18T09:00+01:00", exactly("2026-12-18T09:00:00+01:00")},
      {"2026-12-18T09:00+05:30", exactly("2026-12-18T09:00:00+05:30")},
      {"2026-12-18T09:00-0330", exactly("2026-12-18T09:00:00-03:30")},
      {"2026-12-18T09:00Z", exactly("2026-12-18T09:00:00Z")},
      {"2026-12-18 09:00:07z", exactly("2026-12-18T09:00:07Z")},
      {"2026-12-18T09:00:00.75+01:00", exactly("2026-12-18T09:00:00.75+01:00")},
      {"2024-02-29T12:00:00+01:00", exactly("2024-02-29T12:00:00+01:00")},
      {"2026-10-25T02:30+02:00", exactly("2026-10-25T02:30:00+02:00")},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.typed);
    const int64_t from = std::time(nullptr);
    const testing::ProgramRun run = dryRun({"coding", f.typed});
    const int64_t to = std::time(nullptr);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> allowed;
    // The client read its clock in one of these seconds, and which one is unknown, so the output
    // for each is accepted. If the run began at second 100 and ended at 101, "-90s" may come out
    // as second 10 or 11.
    for (int64_t now = from; now <= to; ++now) {
      allowed.push_back("would send \"coding\" at " + f.sent(now) + "\n");
    }
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), run.out), allowed.end())
        << run.out << "expected " << allowed.front();
  }
}

TEST(ClientTimeTest, RefusesATimeItCannotReadOrThatWouldBeMisread) {
  const auto unreadable = [](const std::string& t) {
    return "lomvar-event: cannot read the time \"" + t + "\": " + kTimeForms;
  };
  // The values sit just outside the accepted ranges: hour 24, minute 60, 257 bytes, February 29 in
  // a year that is not a leap year. On 2026-03-29 the clocks skip 02:30; read at +01:00 it is
  // 01:30Z, which the clocks show as 03:30. On 2026-10-25 the same wall time comes twice, so the
  // client asks for the offset and does not pick one.
  const struct {
    std::string typed;
    std::string err;
  } cases[] = {
      {"yesterday", unreadable("yesterday")},
      {"2026-12-18", unreadable("2026-12-18")},
      {"20 minutes", unreadable("20 minutes")},
      {"in 20 minutes", unreadable("in 20 minutes")},
      {"+20m", unreadable("+20m")},
      {"-20", unreadable("-20")},
      {"-", unreadable("-")},
      {"20 parsecs ago", unreadable("20 parsecs ago")},
      {"12.30", unreadable("12.30")},
      {"24:00", unreadable("24:00")},
      {"12:60", unreadable("12:60")},
      {"monday 9:00", unreadable("monday 9:00")},
      {"2026-12-18T09:00:00 01:00", unreadable("2026-12-18T09:00:00 01:00")},
      {"2026-12-18T09:00+01:75", unreadable("2026-12-18T09:00+01:75")},
      {"2026-12-18T09:00+24:00", unreadable("2026-12-18T09:00+24:00")},
      {"18.12.2026 09:00", unreadable("18.12.2026 09:00")},
      {"2026-12-18T09:00.5+01:00",
       "lomvar-event: cannot read the time \"2026-12-18T09:00.5+01:00\": a fraction needs "
       "seconds\n"},
      {"2026-02-29T12:00Z",
       "lomvar-event: cannot read the time \"2026-02-29T12:00Z\": there is no such date\n"},
      {"2026-02-29 12:00",
       "lomvar-event: cannot read the time \"2026-02-29 12:00\": there is no such date\n"},
      {"2026-03-29 02:30",
       "lomvar-event: there is no 2026-03-29 02:30:00 in the local time zone (Europe/Berlin): the "
       "clocks go forward from 02:00 to 03:00 that day; give the offset: 2026-03-29T02:30+01:00 "
       "(03:30 on the clocks after the change) or 2026-03-29T02:30+02:00 (01:30 on the clocks "
       "before it)\n"},
      {"2026-10-25 02:30",
       "lomvar-event: 2026-10-25 02:30:00 comes twice in the local time zone (Europe/Berlin): the "
       "clocks go back from 03:00 to 02:00 that day; give the offset: 2026-10-25T02:30+02:00 (the "
       "first time) or 2026-10-25T02:30+01:00 (the second)\n"},
      {std::string(257, '1'),
       "lomvar-event: cannot read the time: it is 257 bytes long, and a time is at most 256\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const testing::ProgramRun run = dryRun({"coding", c.typed});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

// Looks for each item anywhere in the text, so the help may be reworded or reordered as long as
// every option and time form stays mentioned.
TEST(ClientTimeTest, HelpDocumentsEveryOptionAndTimeForm) {
  const testing::ProgramRun run = testing::runProgram({kClient, "--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  for (const char* item :
       {"-u URL", "-n, --dry-run", "--undo", "--retag TAG", "--flush", "FROM UNTIL",
        "--eventlog PATH", "-h, --help", "9h", "queue", "-20m", "\"20 minutes ago\"", "12:30",
        "\"yesterday 18:00\"", "\"2026-12-18 09:00\"", "2026-12-18T09:00+01:00", "Exit status"}) {
    EXPECT_NE(run.out.find(item), std::string::npos) << item;
  }
}

// Which event --undo takes back and what it sends instead, read from the event log alone.
TEST(ClientUndoTest, SendsTheActivityBeforeTheLastEventAtItsTime) {
  testing::TempDir dir;
  const std::string path = dir.file("eventlog");
  // --undo takes the last complete line of the file, even a back-dated one, and looks among the
  // lines before it for the latest instant not after its time. In the case with several offsets,
  // 08:20Z beats 13:45+05:30, which is 08:15Z. A line without its line feed does not count yet,
  // while a bare line feed is enough to end one.
  const struct {
    std::string what;
    std::string log;
    std::string out;  // after "would send "
  } cases[] = {
      {"the last of two", "2026-12-18T09:00:00+01:00;coding\r\n2026-12-18T12:00:00+01:00;lunch\r\n",
       "\"coding\" at 2026-12-18T12:00:00+01:00 (in place of \"lunch\", line 2 of " + path + ")"},
      {"a stop taken back", "2026-12-18T09:00:00+01:00;coding\r\n2026-12-18T17:00:00+01:00;\r\n",
       "\"coding\" at 2026-12-18T17:00:00+01:00 (in place of '' (a stop), line 2 of " + path + ")"},
      {"the first event: a stop", "2026-12-18T09:00:00+01:00;coding\n",
       "'' (a stop) at 2026-12-18T09:00:00+01:00 (in place of \"coding\", line 1 of " + path + ")"},
      {"a back-dated last event: what ran before its time",
       "2026-12-18T09:00:00+01:00;coding\r\n2026-12-18T12:00:00+01:00;lunch\r\n"
       "2026-12-18T10:30:00+01:00;meeting\r\n",
       "\"coding\" at 2026-12-18T10:30:00+01:00 (in place of \"meeting\", line 3 of " + path + ")"},
      {"in other offsets: by the instant, not the text",
       "2026-12-18T08:20:00Z;late\r\n2026-12-18T13:45:00+05:30;early\r\n"
       "2026-12-18T09:30:00+01:00;wrong\r\n",
       "\"late\" at 2026-12-18T09:30:00+01:00 (in place of \"wrong\", line 3 of " + path + ")"},
      {"equal times: the later line ran last",
       "2026-12-18T09:00:00+01:00;a\r\n2026-12-18T12:00:00+01:00;b\r\n"
       "2026-12-18T12:00:00+01:00;c\r\n2026-12-18T12:00:00+01:00;d\r\n",
       "\"c\" at 2026-12-18T12:00:00+01:00 (in place of \"d\", line 4 of " + path + ")"},
      {"an undo undone",
       "2026-12-18T09:00:00+01:00;coding\r\n2026-12-18T12:00:00+01:00;lunch\r\n"
       "2026-12-18T12:00:00+01:00;coding\r\n",
       "\"lunch\" at 2026-12-18T12:00:00+01:00 (in place of \"coding\", line 3 of " + path + ")"},
      {"a last line still being written is left out",
       "2026-12-18T09:00:00+01:00;coding\r\n2026-12-18T12:00:00+01:00;lunch\r\n"
       "2026-12-18T13:00:00+01:00;cod",
       "\"coding\" at 2026-12-18T12:00:00+01:00 (in place of \"lunch\", line 2 of " + path + ")"},
      {"a name cut at its second \";\", as the replay reads it",
       "2026-12-18T09:00:00+01:00;a;b\r\n2026-12-18T12:00:00+01:00;lunch\r\n",
       "\"a\" at 2026-12-18T12:00:00+01:00 (in place of \"lunch\", line 2 of " + path + ")"},
  };
  // Each case overwrites the same file, so the path in the expected messages stays valid, and with
  // -n the client leaves the log as it was written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::writeFile(path, c.log);
    const testing::ProgramRun run = dryRun({"--eventlog", path, "--undo"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "would send \"(undo)\", then " + c.out + "\n");
  }

  // The bad line stands in the middle and the last line is sound, yet the client refuses: what ran
  // before depends on the earlier lines, so it does not guess past one it cannot read.
  const struct {
    std::string what;
    std::string log;
    std::string err;
  } refusals[] = {
      {"no event", "",
       "lomvar-event: the event log " + path + " holds no event: nothing to undo\n"},
      {"a bad line", "2026-12-18T09:00:00+01:00;a\r\n\r\n2026-12-18T12:00:00+01:00;b\r\n",
       "lomvar-event: " + path +
           ": line 2: cannot read the time \"\"; the service will not start on this file "
           "either\n"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    testing::writeFile(path, r.log);
    const testing::ProgramRun run = dryRun({"--eventlog", path, "--undo"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, r.err);
  }
}

// Without --eventlog, --undo looks where the report tool looks: LOMVAR_EVENTLOG, then the per-user
// place, then the system service's.
TEST(ClientUndoTest, FindsTheEventLogWhereTheReportToolLooks) {
  testing::TempDir dir;
  const std::string perUser = dir.file("state/lomvar/eventlog");
  std::filesystem::create_directories(dir.file("state/lomvar"));
  testing::writeFile(perUser,
                     "2026-12-18T09:00:00+01:00;coding\r\n2026-12-18T12:00:00+01:00;lunch\r\n");
  const std::string said =
      "would send \"(undo)\", then \"coding\" at 2026-12-18T12:00:00+01:00 (in place of "
      "\"lunch\", line 2 of " +
      perUser + ")\n";
  // LOMVAR_EVENTLOG is the last entry so that a later step can set it through back(). Empty, it is
  // passed over and the search goes on to lomvar/eventlog below XDG_STATE_HOME.
  std::vector<std::string> env{"TZ=Europe/Berlin", "XDG_STATE_HOME=" + dir.file("state"),
                               "LOMVAR_EVENTLOG="};
  testing::ProgramRun run = runClient({"-n", "--undo"}, env);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, said);

  // With XDG_STATE_HOME empty the per-user place is .local/state below HOME. The log is moved
  // there, not copied, so finding it proves that the fallback was used. The parent directory is
  // created first because rename does not create it.
  env = {"TZ=Europe/Berlin", "XDG_STATE_HOME=", "HOME=" + dir.path(), "LOMVAR_EVENTLOG="};
  std::filesystem::create_directories(dir.file(".local"));
  std::filesystem::rename(dir.file("state"), dir.file(".local/state"));
  run = runClient({"-n", "--undo"}, env);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "would send \"(undo)\", then \"coding\" at 2026-12-18T12:00:00+01:00 (in place of "
            "\"lunch\", line 2 of " +
                dir.file(".local/state/lomvar/eventlog") + ")\n");

  testing::writeFile(dir.file("other"), "2026-12-18T09:00:00+01:00;x\r\n");
  // The per-user log is still there, so the answer about "x" shows that the variable comes before
  // it.
  env.back() = "LOMVAR_EVENTLOG=" + dir.file("other");
  run = runClient({"-n", "--undo"}, env);
  EXPECT_EQ(
      run.out,
      "would send \"(undo)\", then '' (a stop) at 2026-12-18T09:00:00+01:00 (in place of \"x\", "
      "line 1 of " +
          dir.file("other") + ")\n");

  if (std::filesystem::exists("/var/lib/lomvar/eventlog") ||
      std::filesystem::exists("/var/lomvar/eventlog")) {
    return;  // a service's event log on this machine would be found next
  }
  // HOME names a directory that does not exist, so every place searched is empty. The message must
  // list them in the order they are tried, which tells the user where a log could be put.
  env = {"XDG_STATE_HOME=", "HOME=" + dir.file("nowhere"), "LOMVAR_EVENTLOG="};
  run = runClient({"-n", "--undo"}, env);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "lomvar-event: --undo reads the event log, and there is none at " +
                         dir.file("nowhere") +
                         "/.local/state/lomvar/eventlog, /var/lib/lomvar/eventlog or "
                         "/var/lomvar/eventlog (give its path with --eventlog or "
                         "LOMVAR_EVENTLOG)\n");
}

}  // namespace
}  // namespace lomvar
