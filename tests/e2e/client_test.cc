// End-to-end tests of the client script scripts/lomvar-event: the times it reads and what it makes
// of them (with -n, which sends nothing), what --undo sends, and against the real binary on port
// 8080 what reaches the event log for awkward names and times, and how refusals and failures are
// reported. The tests that send need curl and are skipped without it.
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

// The path starts at the source tree, so the tests run the script as it stands there and not an
// installed copy.
const std::string kClient = std::string(LOMVAR_SOURCE_DIR) + "/scripts/lomvar-event";
const std::string kUrl = "http://127.0.0.1:8080";
// This is the tail of the message for a time the client cannot read. The cases that use it compare
// all of standard error, so the text must match the script's byte for byte, the line feed at its
// end included.
const std::string kTimeForms =
    "give it as -20m, \"20 minutes ago\", 12:30, \"yesterday 18:00\", \"2026-12-18 09:00\" or "
    "2026-12-18T09:00+01:00 (see --help)\n";

// Standard output is not kept here; a test that has to see it runs the client through
// testing::runProgram instead.
struct ClientRun {
  int status;
  std::string err;
};

// The fixture for tests that need a running service. Each test starts its own with startService,
// usually after preparing the event log, and client() then talks to it. Port 8080 is fixed, so two
// of these tests cannot run at the same time.
class ClientTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so without curl no service is started.
  void SetUp() override {
    if (testing::findOnPath("curl").empty()) GTEST_SKIP() << "curl is not installed";
  }

  // Starts the service with its event log at path and waits until it serves port 8080.
  void startService(const std::string& path) {
    // The port must be silent before the start. Otherwise the wait further down would succeed at
    // once against a foreign process, and the events would go there.
    ASSERT_FALSE(testing::waitForPort(8080, 20)) << "port 8080 is in use by something else";
    service = std::make_unique<ChildProcess>(std::vector<std::string>{kBinary, "-eventlog", path});
    ASSERT_TRUE(testing::waitForPort(8080)) << service->stderrText();
    // An open port alone does not prove that this child opened it, so the child must also still be
    // running. A failed ASSERT returns from this function only, which is why callers wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_FALSE(service->wait(0)) << service->stderrText();
  }

  // Runs the client with args and LOMVAR_URL pointing at the service.
  static ClientRun client(const std::vector<std::string>& args) {
    // The script path is argv[0] and the arguments follow unchanged, with no shell between, so
    // blanks, ampersands and line feeds in a tag reach the client as written.
    std::vector<std::string> argv{kClient};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess p(argv, {"LOMVAR_URL=" + kUrl});
    // A client that hangs is reported after 40 seconds; as an EXPECT it does not stop the test,
    // and the caller still gets a result to compare.
    EXPECT_TRUE(p.wait(40000));
    return {p.exitCode(), p.stderrText()};
  }

  // Members are destroyed in reverse order, so the service object goes before the directory that
  // holds its event log. Keep dir declared first.
  testing::TempDir dir;
  std::unique_ptr<ChildProcess> service;
};

// The events go out one by one in time order, since the totals checked afterwards are the
// intervals between neighbours.
TEST_F(ClientTest, EncodesNamesAndTimes) {
  const std::string path = dir.file("eventlog");
  ASSERT_NO_FATAL_FAILURE(startService(path));
  // The tags hold characters that a query string gives a meaning to or must escape: blank, plus,
  // ampersand, percent, equals sign and bytes outside ASCII. Each line is what the log must hold:
  // the offset stays as sent (+01:00 or Z), and the fraction .75 is cut.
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
  std::string expected;
  for (const auto& e : events) {
    SCOPED_TRACE(e.tag);
    const ClientRun run = client({e.tag, e.time});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    expected += e.line;
    // The whole file is compared after each event, so a line that is missing, doubled or changed
    // later shows up at the event that caused it.
    EXPECT_EQ(testing::readFile(path), expected);
  }
  // The fraction counts while the service runs: 10:03:00.75 to 10:04:00 is 59 seconds.
  const testing::RawResponse state =
      testing::exchange(8080, "GET /state HTTP/1.1\r\nHost: a\r\n\r\n");
  // Each tag gets the time up to the next event, in whole seconds: "a b" runs from 10:00:00 to
  // 10:00:30, which is 30, and "x&y" from 10:01:30 to 09:02:30Z, which is 10:02:30 at +01:00, so
  // 60. The two bytes of the accented tag run for 30.75 seconds and show 30. The ampersand comes
  // back as a JSON escape, so the raw string holds a literal backslash.
  EXPECT_EQ(state.body,
            R"({"50% = half":{"05.01.22":59},"a b":{"05.01.22":30},"c+d":{"05.01.22":60},)"
            R"("x\u0026y":{"05.01.22":60},)"
            "\"\xc3\xa9\":{\"05.01.22\":30}}");

  // Without a time the service's clock gives it; "--" lets a tag begin with a dash.
  const ClientRun now = client({"--", "-dash-"});
  EXPECT_EQ(now.status, 0);
  EXPECT_EQ(now.err, "");
  const std::string file = testing::readFile(path);
  // The time comes from the clock and cannot be predicted, only its length: 19 characters of date
  // and time and 6 of offset make 25. The size is asserted first because the substr calls below
  // would throw on a shorter file.
  ASSERT_EQ(file.size(), expected.size() + 25 + std::string(";-dash-\r\n").size());
  EXPECT_EQ(file.substr(0, expected.size()), expected);
  EXPECT_EQ(file.substr(expected.size() + 25), ";-dash-\r\n");
  testing::at(file.substr(expected.size(), 25));
}

TEST_F(ClientTest, ReportsRefusalsAndUsageErrors) {
  const std::string path = dir.file("eventlog");
  ASSERT_NO_FATAL_FAILURE(startService(path));
  // Only these first two lines of the usage text are pinned; the cases that use them compare a
  // prefix, so whatever follows may change freely.
  const std::string usage =
      "Usage: lomvar-event [-u URL] [-n] [--] TAG [TIME]\n"
      "       lomvar-event [-u URL] [-n] [--eventlog PATH] --undo\n";
  // The exit status tells who gave up: 2 when the client itself rejects its arguments, 1 when the
  // service answers with a refusal, 3 when no answer can be had. Scripts that call the client can
  // rely on this split, so a change to it belongs in this table.
  const struct {
    std::string what;
    std::vector<std::string> args;
    int status;
    std::string errStart;  // the start of standard error; all of it when wholeErr
    // False where the text goes on with something not pinned here, such as the rest of the usage
    // or the reason why the service could not be reached.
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
      {"no tag", {}, 2, usage, false},
      {"three arguments", {"a", "b", "c"}, 2, usage, false},
      {"undo with a tag",
       {"--undo", "a"},
       2,
       "lomvar-event: --undo takes no TAG or TIME\n" + usage,
       false},
      {"unknown option", {"-x", "a"}, 2, "lomvar-event: unknown option -x\n" + usage, false},
      {"service not there",
       {"-u", "http://127.0.0.1:1", "a"},
       3,
       "lomvar-event: cannot reach the service at http://127.0.0.1:1: ",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ClientRun run = client(c.args);
    EXPECT_EQ(run.status, c.status);
    if (c.wholeErr) {
      EXPECT_EQ(run.err, c.errStart);
    } else {
      // substr stops at the end of a shorter text, so too little output gives a mismatch and not
      // an exception.
      EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart);
    }
  }
  // All cases share one service and one file, and this is checked once after the last. An event
  // that slipped through fails here without the trace that names its case.
  EXPECT_EQ(testing::readFile(path), "") << "nothing is recorded";
}

// A wrong tag taken back with --undo and a time typed as people do, through the real service.
TEST_F(ClientTest, UndoAndTypedTimesReachTheEventLog) {
  const std::string path = dir.file("eventlog");
  // The log is written before the start, so the service replays both events and has lunch running
  // when the undo arrives.
  testing::writeFile(path,
                     "2022-01-05T09:00:00+01:00;coding\r\n2022-01-05T12:00:00+01:00;lunch\r\n");
  ASSERT_NO_FATAL_FAILURE(startService(path));
  // Built by hand and not through client(), because what the undo reports goes to standard output.
  // The client reads the file itself to find the event and then sends the replacement to the
  // service.
  std::vector<std::string> argv{kClient, "--eventlog", path, "--undo"};
  const testing::ProgramRun undo = testing::runProgram(argv, {"LOMVAR_URL=" + kUrl});
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(undo.out,
            "sent \"coding\" at 2022-01-05T12:00:00+01:00 (in place of \"lunch\", "
            "line 2 of " +
                path + ")\n");
  const ClientRun typed = client({"", "2022-01-05 17:30"});
  EXPECT_EQ(typed.status, 0);
  EXPECT_EQ(typed.err, "");
  // An undo only appends: the lunch line stays, and a second coding event at the same 12:00
  // follows it.
  EXPECT_EQ(testing::readFile(path),
            "2022-01-05T09:00:00+01:00;coding\r\n2022-01-05T12:00:00+01:00;lunch\r\n"
            "2022-01-05T12:00:00+01:00;coding\r\n2022-01-05T17:30:00+01:00;\r\n");
  // The service credits in arrival order: lunch keeps a 0-second entry.
  const testing::RawResponse state =
      testing::exchange(8080, "GET /state HTTP/1.1\r\nHost: a\r\n\r\n");
  // Coding runs from 09:00 to 12:00, 10800 seconds, and again from 12:00 to 17:30, 19800 seconds,
  // together 30600. Lunch starts and ends at 12:00.
  EXPECT_EQ(state.body, R"({"coding":{"05.01.22":30600},"lunch":{"05.01.22":0}})");
}

TEST_F(ClientTest, ReportsARequestDroppedForAFailedAppend) {
  // The directory "missing" is never created, so the log cannot be opened for appending. The
  // service must start all the same, which startService asserts; the failure shows only when an
  // event comes in.
  ASSERT_NO_FATAL_FAILURE(startService(dir.file("missing/eventlog")));
  const ClientRun run = client({"coding"});
  // The same status as for a service that cannot be reached; the message alone tells the two
  // apart.
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err,
            "lomvar-event: the service at " + kUrl +
                " closed the connection without an answer; the event was not recorded (the "
                "service could not write its event log)\n");
}

// The client's local zone in these tests.
const date::time_zone& berlin() {
  // The zone is looked up once and belongs to the library's time zone database, so the reference
  // handed out stays valid. The lookup throws if the database has no such zone.
  static const date::time_zone* zone = date::locate_zone("Europe/Berlin");
  return *zone;
}

// unixSeconds as RFC 3339 in Berlin's offset at that moment.
std::string berlinText(int64_t unixSeconds) {
  // Looking the offset up by a UTC instant is unambiguous even on the nights the clocks change. It
  // is in seconds: 3600 in winter, 7200 in summer.
  const auto info = berlin().get_info(date::sys_seconds{std::chrono::seconds{unixSeconds}});
  return formatRfc3339(Instant{unixSeconds, 0, static_cast<int32_t>(info.offset.count())});
}

// What a time form should come out as, given the moment the client read its clock.
using Expected = std::function<std::string(int64_t now)>;

Expected exactly(std::string text) {
  // The text is captured by value because the function object outlives this call; the clock plays
  // no part.
  return [text](int64_t) { return text; };
}
Expected before(int64_t seconds) {
  // The subtraction is done on the instant and the offset looked up afterwards, so a span that
  // crosses a clock change still comes out with the offset valid at the earlier moment.
  return [seconds](int64_t now) { return berlinText(now - seconds); };
}
// hh:mm:ss on the Berlin day daysBack days before today's.
Expected wallTime(int daysBack, int h, int m, int s) {
  return [=](int64_t now) {
    // The day has to be cut in local time: at 23:30 UTC on 17 December it is already 00:30 on the
    // 18th in Berlin, and "today" means the 18th.
    const auto local = berlin().to_local(date::sys_seconds{std::chrono::seconds{now}});
    const auto day = date::floor<date::days>(local) - date::days{daysBack};
    const auto wall =
        day + std::chrono::hours{h} + std::chrono::minutes{m} + std::chrono::seconds{s};
    // Without a choice, to_sys throws for a local time that is skipped or comes twice. The times
    // in the table below lie outside the hour in which Berlin changes its clocks, so the choice
    // does not alter their result.
    return berlinText(berlin().to_sys(wall, date::choose::earliest).time_since_epoch().count());
  };
}

// Nothing is sent with -n, so these runs need neither a service nor the ClientTest fixture. TZ
// must name the same zone as berlin(), or the expected offsets would not match.
testing::ProgramRun dryRun(const std::vector<std::string>& args) {
  std::vector<std::string> argv{kClient, "-n"};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::runProgram(argv, {"TZ=Europe/Berlin"});
}

TEST(ClientTimeTest, ReadsTimesAsPeopleTypeThemAndSendsRfc3339WithSecondsAndAnOffset) {
  // Relative forms add up their parts: -1h30m is 3600 + 1800 = 5400 seconds. A date without an
  // offset takes Berlin's for that day, +01:00 in December and +02:00 in July, while a given
  // offset is kept, with -0330 written as -03:30. The last form falls in the hour that comes twice
  // and is accepted because its offset says which one is meant.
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
      {"12:30", wallTime(0, 12, 30, 0)},
      {"9:05:30", wallTime(0, 9, 5, 30)},
      {"today 0:00", wallTime(0, 0, 0, 0)},
      {"yesterday 18:00", wallTime(1, 18, 0, 0)},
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
    // The client reads its clock somewhere between these two readings, so each second from one to
    // the other gives an acceptable answer. If they are 99 and 100, "-90s" may mean 9 or 10. The
    // same covers a run across midnight, since wallTime works out the day for each candidate.
    const int64_t from = std::time(nullptr);
    const testing::ProgramRun run = dryRun({"coding", f.typed});
    const int64_t to = std::time(nullptr);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::vector<std::string> allowed;
    for (int64_t now = from; now <= to; ++now) {
      allowed.push_back("would send \"coding\" at " + f.sent(now) + "\n");
    }
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), run.out), allowed.end())
        << run.out << "expected " << allowed.front();
  }
}

TEST(ClientTimeTest, RefusesATimeItCannotReadOrThatWouldBeMisread) {
  const std::string forms = std::string("give it as -20m, \"20 minutes ago\", 12:30, ") +
                            "\"yesterday 18:00\", \"2026-12-18 09:00\" or " +
                            "2026-12-18T09:00+01:00 (see --help)\n";
  // The typed text must come back unchanged between the quotes, so each case names its input
  // twice.
  const auto unreadable = [&](const std::string& t) {
    return "lomvar-event: cannot read the time \"" + t + "\": " + forms;
  };
  // There are three kinds of refusal: text that fits no form or has a field out of range, such as
  // 24:00 or an offset of +01:75; a well-formed time on a date that does not exist, as 2026 is no
  // leap year; and a local time that the clocks make impossible or ambiguous. In Berlin 02:30 is
  // skipped on 29 March 2026 and comes twice on 25 October, so the client asks for an offset there
  // and does not pick one.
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
       "lomvar-event: there is no 2026-02-29 12:00:00 in the local time zone (no such date, or "
       "the clocks skip that hour)\n"},
      {"2026-03-29 02:30",
       "lomvar-event: there is no 2026-03-29 02:30:00 in the local time zone (no such date, or "
       "the clocks skip that hour)\n"},
      {"2026-10-25 02:30",
       "lomvar-event: 2026-10-25 02:30:00 comes twice in the local time zone (the clocks go "
       "back that night): give the offset: 2026-10-25T02:30+02:00 or "
       "2026-10-25T02:30+01:00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const testing::ProgramRun run = dryRun({"coding", c.typed});
    EXPECT_EQ(run.status, 2);
    // Standard output must stay empty, so a refused time never comes with a "would send" line.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(ClientTimeTest, HelpDocumentsEveryOptionAndTimeForm) {
  const testing::ProgramRun run = testing::runProgram({kClient, "--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // The items are searched for one by one, so the help may change its order and wording as long as
  // each of these texts appears exactly as written.
  for (const char* item : {"-u URL", "-n, --dry-run", "--undo", "--eventlog PATH", "-h, --help",
                           "-20m", "\"20 minutes ago\"", "12:30", "\"yesterday 18:00\"",
                           "\"2026-12-18 09:00\"", "2026-12-18T09:00+01:00", "Exit status"}) {
    EXPECT_NE(run.out.find(item), std::string::npos) << item;
  }
}

// Which event --undo takes back and what it sends instead, read from the event log alone.
TEST(ClientUndoTest, SendsTheActivityBeforeTheLastEventAtItsTime) {
  testing::TempDir dir;
  const std::string path = dir.file("eventlog");
  // The event taken back is the last complete line of the file, even when its time is not the
  // latest. Its replacement is the activity with the latest time not after it, a later line
  // winning among equal times, or a stop if there is none. With lunch at 12:00 and a last line at
  // 10:30, coding from 09:00 is what comes back.
  const struct {
    std::string what;
    // In the case with mixed offsets, "late" is at 08:20 UTC and "early" at 13:45+05:30, which is
    // 08:15 UTC; the wrong event is at 08:30 UTC. Comparing the texts or taking the line just
    // above would both pick "early".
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One file serves all cases, because the expected messages contain its path; each case puts
    // its own log there before the run.
    testing::writeFile(path, c.log);
    const testing::ProgramRun run = dryRun({"--eventlog", path, "--undo"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "would send " + c.out + "\n");
  }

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
  // The message names the file that was read, which is how this test can tell which place the
  // client chose.
  const std::string said =
      "would send \"coding\" at 2026-12-18T12:00:00+01:00 (in place of "
      "\"lunch\", line 2 of " +
      perUser + ")\n";
  // LOMVAR_EVENTLOG is set but empty, which must count as not set: the search has to go on to
  // XDG_STATE_HOME.
  std::vector<std::string> env{"TZ=Europe/Berlin", "XDG_STATE_HOME=" + dir.file("state"),
                               "LOMVAR_EVENTLOG="};
  testing::ProgramRun run = testing::runProgram({kClient, "-n", "--undo"}, env);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, said);

  env = {"TZ=Europe/Berlin", "XDG_STATE_HOME=", "HOME=" + dir.path(), "LOMVAR_EVENTLOG="};
  // rename does not create the parent of its target, so .local has to exist before the directory
  // is moved into it.
  std::filesystem::create_directories(dir.file(".local"));
  std::filesystem::rename(dir.file("state"), dir.file(".local/state"));
  run = testing::runProgram({kClient, "-n", "--undo"}, env);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out,
            "would send \"coding\" at 2026-12-18T12:00:00+01:00 (in place of "
            "\"lunch\", line 2 of " +
                dir.file(".local/state/lomvar/eventlog") + ")\n");

  testing::writeFile(dir.file("other"), "2026-12-18T09:00:00+01:00;x\r\n");
  // This replaces the last entry of env, so LOMVAR_EVENTLOG must stay last in the list above. The
  // per-user log is still in place, and its answer would be lunch; the single event in "other"
  // gives a stop, which shows that the variable wins.
  env.back() = "LOMVAR_EVENTLOG=" + dir.file("other");
  run = testing::runProgram({kClient, "-n", "--undo"}, env);
  EXPECT_EQ(run.out,
            "would send '' (a stop) at 2026-12-18T09:00:00+01:00 (in place of \"x\", "
            "line 1 of " +
                dir.file("other") + ")\n");

  // The last step needs every place to be without a log, and these two lie outside the temporary
  // directory. Returning here leaves the results of the earlier steps standing.
  if (std::filesystem::exists("/var/lib/lomvar/eventlog") ||
      std::filesystem::exists("/var/lomvar/eventlog")) {
    return;  // a service's event log on this machine would be found next
  }
  // The directory "nowhere" is never created, so the per-user place is missing too. The message
  // must then list the places that were tried, in the order of the search.
  env = {"XDG_STATE_HOME=", "HOME=" + dir.file("nowhere"), "LOMVAR_EVENTLOG="};
  run = testing::runProgram({kClient, "-n", "--undo"}, env);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "lomvar-event: --undo reads the event log, and there is none at " +
                         dir.file("nowhere") +
                         "/.local/state/lomvar/eventlog, /var/lib/lomvar/eventlog or "
                         "/var/lomvar/eventlog (give its path with --eventlog or "
                         "LOMVAR_EVENTLOG)\n");
}

}  // namespace
}  // namespace lomvar
