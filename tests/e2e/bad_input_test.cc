// Every refusal the service has, in one table: command-line errors, damaged and unusable event
// logs at start-up, malformed requests, form errors, time errors, names that cannot be stored and
// event logs that cannot be written. For each: the exact answer or exit status, exactly what is
// logged, and an event log left as it was, with nothing credited.
//
// Runs of the binary use port 8080 (the e2e tests run one at a time); requests go to a server in
// this process, whose clock is pinned so that its log lines are exact.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <variant>
#include <vector>

#include "http/routes/form.h"
#include "http/wire/session.h"
#include "support/http_client.h"
#include "support/http_texts.h"
#include "support/log_lines.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/support.h"
#include "tracking/state.h"
#include "tracking/tracker.h"

namespace lomvar {
namespace {

using testing::ChildProcess;
using testing::get;
using testing::kBinary;
using testing::kForm;
using testing::kHandleLine;
using testing::kPortTakenLine;
using testing::kStartLine;
using testing::post;
using testing::RawClient;
using testing::RawResponse;
using testing::refusal;

// Follows the error line in each command-line case and is compared byte for byte, so the spaces,
// the tab and the line end count.
const std::string kUsage = "Usage of " + kBinary +
                           ":\n  -eventlog string\n    \tWhere to store the eventlog file (default "
                           "\"/var/lomvar/eventlog\")\n";
// The time text takes 25 bytes, then come ";", the name and CR LF, 29 bytes in all. SetUp checks
// that a real Tracker writes these very bytes, so the cases can put the line into a file
// themselves.
const std::string kGoodLine = "2022-01-05T10:00:00+01:00;A\r\n";
// The instant appears in two notations: this one in the JSON log lines, and "2026/12/20 07:00:04"
// in the plain-text reports of EveryRefusal. The cases for names spell it out in their log lines
// as well, so a new instant has to be changed in all of these places.
constexpr const char* kPinned = "2026-12-20T07:00:04+01:00";

// What lies at the event log's path before a run.
struct Prepared {
  // For absent, checkLaunch creates nothing. That suits a path whose parent directory is missing
  // as well as a run that is given an empty path.
  enum class Kind { absent, file, directory, socket };
  Kind kind = Kind::file;
  // Read for Kind::file alone; the other kinds pass "" and it is ignored.
  std::string contents;  // of a file
};

// A run of the binary with its arguments after the program's name ("$LOG" stands for the path
// under a fresh directory). status is the exit status; -SIGTERM means that the service starts
// serving and is ended by SIGTERM once it listens. Otherwise port 8080 is taken during the run,
// so that a service that got as far as serving ends at once with a fatal line. err is
// all of standard error, with the values of "time" cut to "T" and "$LOG" for the path.
struct Launch {
  // checkLaunch puts kBinary in front and replaces "$LOG" inside each argument, so both
  // "-eventlog", "$LOG" and "-eventlog=$LOG" work.
  std::vector<std::string> args;
  Prepared eventlog;
  // Has no default, so each case has to name its status: 2 for a refused command line, 1 for a
  // fatal start-up, or -SIGTERM. The negative value cannot be mistaken for an exit status, which
  // is never below 0.
  int status;
  std::string err;
  // Relative to the run's temporary directory. "missing/eventlog" names a parent that is never
  // created, which makes the event log impossible to create too.
  std::string path = "eventlog";
};

// A request to the server in this process, whose event log holds kGoodLine and whose last
// event is A. answer is the exact answer (the Date header's value as "DATE"), "" when the
// connection is dropped without one; log is all that is written meanwhile, exactly.
struct Request {
  // Says which path the server is given to append to. The file with kGoodLine exists in each case,
  // and for the values other than eventlog it is a second file that has to stay untouched.
  enum class AppendTo { eventlog, missingDirectory, directory, emptyPath };
  std::string bytes;
  // Leaving this out is itself an expectation: checkRequest then reads until the connection closes
  // and demands zero bytes, as in the append cases.
  std::string answer{};
  // An omitted log is still checked and means that the request wrote nothing at all.
  std::string log{};
  // Needed where the body is shorter than promised. With Content-Length 20 and the 6 bytes
  // "name=B" the server would go on waiting for 14 more; the shut sending side turns that wait
  // into an unexpected end.
  bool halfClose = false;  // the client shuts its sending side after the bytes
  AppendTo appendTo = AppendTo::eventlog;
};

// The alternative held in how selects the checker, checkLaunch or checkRequest; what labels the
// failures through SCOPED_TRACE.
struct Case {
  std::string what;
  std::variant<Launch, Request> how;
};

// A description of what lies at path, to tell whether anything changed.
std::string describe(const std::string& path) {
  // lstat does not follow symbolic links, so the entry at the path itself is described and not
  // what a link points to.
  struct stat st {};
  // Each failure of lstat counts as absent. That covers a missing parent directory and the empty
  // path, so the targets of those append cases give "absent" both before and after the request.
  if (::lstat(path.c_str(), &st) != 0) return "absent";
  // Sockets are told apart by type before the last step, which reads the contents: a socket cannot
  // be opened as a file.
  if (S_ISSOCK(st.st_mode)) return "socket";
  if (S_ISDIR(st.st_mode)) {
    std::string entries = "directory:";
    // The names are listed so that a file created inside the directory shows up as a change. An
    // empty directory gives just "directory:". The iteration order is unspecified, which matters
    // once a directory holds several entries.
    for (const auto& e : std::filesystem::directory_iterator(path)) {
      entries += " " + e.path().filename().string();
    }
    return entries;
  }
  char mode[8];
  // The mask leaves at most 0777, so three octal digits and the terminating NUL fit the buffer.
  // With the mode in the text, a change of permissions is noticed even when the contents stay the
  // same.
  std::snprintf(mode, sizeof mode, "%03o", st.st_mode & 0777);
  return "file " + std::string(mode) + ": " + testing::readFile(path);
}

// A Unix socket at path: it exists for stat() but cannot be opened, even by root. Returns its
// descriptor.
int bindSocket(const std::string& path) {
  // The descriptor belongs to the caller, which has to close it. Closing does not remove the
  // socket's entry from the file system.
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // Zeroed first, because copy below adds no terminating NUL; the zero bytes after the path supply
  // it.
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strictly less, so that at least one zero byte remains after the path.
  EXPECT_LT(path.size(), sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return s;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text, so a replacement that contains from is not
  // replaced again. from must not be empty: it would match at each position and the loop would not
  // end. An empty to is fine and is used when "$LOG" stands for the empty path.
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// Prepares the path, describes it, runs the binary to its end and compares exit, standard error
// and path. An ASSERT that fails returns from this function only, so the loop in EveryRefusal goes
// on with the next case.
void checkLaunch(const Launch& run) {
  testing::TempDir dir;
  const std::string path = dir.file(run.path);
  // Stays -1 unless a socket is made, and the close at the end depends on that.
  int socketFd = -1;
  switch (run.eventlog.kind) {
    case Prepared::Kind::absent:
      break;
    case Prepared::Kind::file:
      // Written byte for byte, so a case decides itself about CR, LF and a missing line end.
      testing::writeFile(path, run.eventlog.contents);
      break;
    case Prepared::Kind::directory:
      std::filesystem::create_directory(path);
      break;
    case Prepared::Kind::socket:
      // The descriptor is kept open until the checks are over.
      socketFd = bindSocket(path);
      break;
  }
  // Taken after the preparation and before the process starts, so a difference later on comes from
  // the run.
  const std::string before = describe(path);
  std::vector<std::string> argv{kBinary};
  // Expanded here and not in the table, because the temporary directory is new for each run and
  // its name is not known when the cases are built.
  for (const std::string& a : run.args) argv.push_back(replaceAll(a, "$LOG", path));
  std::string err;
  {
    // Declared before the child so that it is destroyed after it: the port stays taken as long as
    // the process object exists, and is given up at the end of the block, before the next case
    // wants it.
    std::unique_ptr<testing::PortHolder> port;
    if (run.status == -SIGTERM) {
      // Only a probe. It goes out of scope with this branch, before the child starts, and so
      // leaves the port free for the service. If something else held the port, waitForPort below
      // could take that for the service, hence the ASSERT.
      testing::PortHolder probe(8080);
      ASSERT_TRUE(probe.ok()) << "port 8080 is in use by something else";
    } else {
      // Keeps a service that unexpectedly gets through its start-up from running on: it fails on
      // the port and ends. For the cases that expect kPortTakenLine this is the very condition
      // under test.
      port = std::make_unique<testing::PortHolder>(8080);
      EXPECT_TRUE(port->ok()) << "port 8080 is in use by something else";
    }
    ChildProcess p(argv);
    if (run.status == -SIGTERM) {
      // The signal has to wait until the service listens. Sent earlier, it could end the process
      // during the replay, before the expected warning is written.
      EXPECT_TRUE(testing::waitForPort(8080)) << p.stderrText();
      p.signal(SIGTERM);
      // An ASSERT, since the way a process ended means nothing while it is still running.
      ASSERT_TRUE(p.wait());
      // The process has to be ended by the signal itself; a service that caught SIGTERM and exited
      // with a status would fail here.
      EXPECT_EQ(p.termSignal(), SIGTERM);
    } else {
      ASSERT_TRUE(p.wait()) << "still running: " << p.stderrText();
      EXPECT_EQ(p.exitCode(), run.status);
    }
    // Read after the process has ended, so that its last lines are included, and copied out
    // because p is gone after this block.
    err = p.stderrText();
  }
  // The child runs on the real clock, so its times cannot be predicted. The pattern takes in the
  // opening quote and the colon, so "TimeString" keeps its value and is still compared exactly.
  err = std::regex_replace(err, std::regex(R"re("time":"[^"]*")re"), R"("time":"T")");
  // Compares the whole text, so an additional line fails the case just as a missing one does.
  EXPECT_EQ(err, replaceAll(run.err, "$LOG", path));
  EXPECT_EQ(describe(path), before) << "the event log changed";
  if (socketFd >= 0) ::close(socketFd);
}

class BadInputTest : public ::testing::Test {
 protected:
  // Makes sure that kGoodLine is what a Tracker stores for event A, in a directory of its own that
  // is gone before the first case. If the format changed, this would stop the test at once instead
  // of leaving the cases to run on a stale line.
  void SetUp() override {
    testing::TempDir dir;
    Tracker tracker(dir.file("eventlog"), nullLog());
    // The result tests false when the event was stored.
    ASSERT_FALSE(tracker.addEvent({"A", testing::at("2022-01-05T10:00:00+01:00")}));
    ASSERT_EQ(testing::readFile(tracker.eventlogPath()), kGoodLine);
  }

  void checkRequest(const Request& request) {
    // Each case starts from the same event log and state, so that one fault shows once: a server
    // whose last event is A, stored as kGoodLine, that appends to the case's target.
    testing::TempDir dir;
    // Written in each case, even when the server appends elsewhere. In those cases it shows that
    // the failed request did not fall back on another file.
    const std::string eventlog = dir.file("eventlog");
    testing::writeFile(eventlog, kGoodLine);
    testing::TempDir other;
    std::string target = eventlog;
    switch (request.appendTo) {
      case Request::AppendTo::eventlog:
        break;
      case Request::AppendTo::missingDirectory:
        // Only other itself exists. The parent "missing" is not created, so opening the target
        // fails with "no such file or directory".
        target = other.file("missing/eventlog");
        break;
      case Request::AppendTo::directory:
        target = other.file("directory");
        // The target exists but is a directory, which gives the error text "is a directory".
        std::filesystem::create_directory(target);
        break;
      case Request::AppendTo::emptyPath:
        target.clear();
        break;
    }
    testing::TestServer server(2, target);
    // Event A goes into the state directly and not through addEvent, so that it is there even when
    // the target cannot be written, and without adding a line to any file.
    server.tracker().update([](State& s) {
      s.handleEvent({"A", testing::at("2022-01-05T10:00:00+01:00")});
    });
    // Described once the server exists, so that only what the request does can count as a change.
    const std::string targetBefore = describe(target);
    const std::string before = describe(eventlog);
    // The fixture lives for the whole table and log keeps collecting, so this length marks where
    // the output of the current request begins.
    const std::size_t logged = log.text().size();
    {
      RawClient client(server.port());
      client.send(request.bytes);
      // Only the sending side is shut; the answer can still be read.
      if (request.halfClose) client.shutdownWrite();
      if (request.answer.empty()) {
        EXPECT_EQ(client.readToClose(), "") << "not one byte of an answer";
      } else {
        // An answer to HEAD has no body even when its headers give a length, so the reader has to
        // be told not to wait for one. rfind with position 0 tests whether the request starts with
        // "HEAD ".
        const RawResponse r = client.read(request.bytes.rfind("HEAD ", 0) == 0);
        EXPECT_EQ(r.head + r.body, request.answer);
      }
    }
    const std::string text = std::regex_replace(
        log.text().substr(logged), std::regex(R"(127\.0\.0\.1:\d+)"), "127.0.0.1:PORT");
    // "$LOG" becomes the target the server was given, not eventlog. For the empty path the
    // expected text is therefore "open : no such file or directory".
    EXPECT_EQ(text, replaceAll(request.log, "$LOG", target));
    EXPECT_EQ(describe(eventlog), before) << "the event log changed";
    // For AppendTo::eventlog this repeats the check above. For the other targets it shows that no
    // missing directory was created and that nothing appeared inside the existing one.
    EXPECT_EQ(describe(target), targetBefore);
    // The files alone would not show an event that was taken into memory without being stored, so
    // the server's state is checked too.
    server.tracker().read([](const State& s) {
      EXPECT_EQ(s.lastEvent().name, "A") << "nothing recorded";
      EXPECT_TRUE(s.currentState().empty()) << "nothing credited";
    });
  }

  // Collects what the server in this process writes. The child processes of checkLaunch have their
  // own standard error and do not show up here.
  testing::LogCapture log;
  // Covers this process only, which is why checkRequest can compare times exactly while
  // checkLaunch has to cut them out.
  testing::PinnedClock clock{testing::at(kPinned)};
};

// The HTTP layer's own answer to a head it cannot take: no handler runs and nothing is logged.
std::string headError(const std::string& status) {
  // status is used twice, in the status line and as the body, including any detail after the code:
  // "400 Bad Request: missing required Host header" stands in both. There is no Content-Length, so
  // the end of the connection marks the end of the body.
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: "
         "close\r\nDate: DATE\r\n\r\n" +
         status;
}

const std::string kFormRefused = refusal("Cant parse form Data");
// Used where the body could not be read to its end, cut short or with a malformed chunk. The start
// of a next request is then unknown, so the answer has to announce the close. Other form errors,
// even a body over the limit, expect kFormRefused without that header.
const std::string kFormRefusedClosing = refusal("Cant parse form Data", "Connection: close\r\n");
const std::string kTimeRefused =
    refusal("Cant parse date from get paremter, please use RFC3339 Data");

// The log line of a form that cannot be parsed; errorJson as it stands in the line.
std::string formLine(const std::string& errorJson) {
  // errorJson goes in unchanged, so the caller writes the JSON escapes: the form "name=%4" needs
  // invalid URL escape \"%4\" with its backslashes. The order of the fields matters, because the
  // line is compared as text.
  return R"({"level":"warn","error":")" + errorJson + R"(","time":")" + kPinned +
         R"(","message":"Cant pars form Data from Request to add event"})"
         "\n";
}

// The log line of a time that does not parse (given without escapes that JSON would need).
std::string timeLine(const std::string& timeText, const std::string& errorJson) {
  // TimeString stands between error and time, and the text goes in without escaping.
  return R"({"level":"warn","error":")" + errorJson + R"(","TimeString":")" + timeText +
         R"(","time":")" + kPinned +
         R"(","message":"Cant parse time from http get parameter"})"
         "\n";
}

// The error text of a time that does not match the layout, as it stands in a JSON line.
std::string cannotParse(const std::string& text, const std::string& rest,
                        const std::string& element) {
  // rest is what was left when parsing stopped and element is the part of the layout expected
  // there. For "2022-1-05T10:00:00Z" the year and the dash are consumed, so rest is
  // "1-05T10:00:00Z" and element is "01". The backslashes in the raw strings are wanted: they are
  // the JSON escapes of the quotes.
  return R"(parsing time \")" + text + R"(\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \")" +
         rest + R"(\" as \")" + element + R"(\")";
}

// For values with the right shape but outside their range. This message names the part, such as
// "month" for 2022-13-05, and has neither the layout nor a rest.
std::string outOfRange(const std::string& text, const std::string& what) {
  return R"(parsing time \")" + text + R"(\": )" + what + " out of range";
}

// A request with a time that does not parse, refused with its log line.
Case badTime(const std::string& what, const std::string& query, const std::string& timeText,
             const std::string& errorJson) {
  // query is the text as sent and timeText the same after form decoding. They differ where a plus
  // sign is involved: a bare "+01:00" arrives as " 01:00", while "%2B0100" arrives as "+0100".
  return {"time: " + what, Request{.bytes = get("/event?name=B&time=" + query),
                                   .answer = kTimeRefused,
                                   .log = timeLine(timeText, errorJson)}};
}

std::string fatalTime(const std::string& timeJson, const std::string& errorJson) {
  return R"({"level":"fatal","error":")" + errorJson + R"(","TimeString":")" + timeJson +
         R"(","time":"T","message":"Cant parse time from eventlog"})"
         "\n";
}

// The event log is a good one, so that the arguments are the sole reason for the refusal. err does
// not begin with kStartLine: the command line is refused before the service logs its start.
Case commandLine(const std::vector<std::string>& args, const std::string& line) {
  std::string what = "command line:";
  // Uses the arguments with "$LOG" unexpanded, so the label is the same in each run.
  for (const auto& a : args) what += " " + a;
  return {what, Launch{.args = args,
                       .eventlog = {Prepared::Kind::file, kGoodLine},
                       .status = 2,
                       .err = line + "\n" + kUsage}};
}

// One test for the whole table. The cases share the fixture's log and clock, but each has its own
// directories, and each request its own server, so their order does not matter.
TEST_F(BadInputTest, EveryRefusal) {
  const std::string storeRefused = "Cant store event: ";
  // A plain-text line, not JSON. It is expected after the form's log line when the semicolon is in
  // the query; the same character in a body gives the form's line alone.
  const std::string semicolonReport =
      "2026/12/20 07:00:04 http: URL query contains semicolon, which is not a supported "
      "separator; parts of the query may be stripped when parsed\n";
  // Has two placeholders that are filled at different times: "%s", by replaceAll and not by
  // printf, when the case is built, and "$LOG" when checkRequest knows the target.
  const std::string panicReport =
      "2026/12/20 07:00:04 http: panic serving 127.0.0.1:PORT: open $LOG: %s\neventHandler: "
      "addEvent failed to append to the eventlog; the event was neither stored nor credited and "
      "the request is dropped\n";
  const std::string headStart = "GET /event HTTP/1.1\r\nHost: a\r\nX: ";
  // headStart, the filler and the 4 bytes of the closing CR LF CR LF add up to kMaxHeadBytes + 1,
  // so the head is too long by exactly one byte.
  const std::string overLongHead =
      headStart + std::string(http::kMaxHeadBytes - headStart.size() - 4 + 1, 'p') + "\r\n\r\n";
  // "name=big&pad=" takes 13 bytes and the filler makes up the rest to kMaxFormBodyBytes + 1. If
  // the prefix is changed, the 13 has to follow.
  const std::string overLongBody =
      "name=big&pad=" + std::string(http::kMaxFormBodyBytes + 1 - 13, 'x');
  // The time text (25 bytes), ";", the name and CR may take 65,535 bytes before the LF.
  const std::string overLongName(kMaxEventLineBytes - 25 - 2 + 1, 'n');
  // One byte more than a line may have, even before its CR is added. In its case a good line
  // follows, yet kHandleLine is expected just once, which shows that the replay stops there
  // instead of skipping the long line.
  const std::string overLongLine(kMaxEventLineBytes + 1, 'y');

  // In the start-up cases, kHandleLine is expected where kGoodLine comes first in the file, since
  // that line is replayed before the bad one is reached. The case with the control byte has its
  // bad line first and expects no kHandleLine. In the request cases the event sent is B, or
  // another name than A, so that a wrongly accepted one would show in lastEvent.
  const std::vector<Case> cases = {
      // The command line: one error line and the usage text, status 2, nothing logged.
      commandLine({"-eventlog", "$LOG", "-x"}, "flag provided but not defined: -x"),
      commandLine({"--nope=1", "-eventlog", "$LOG"}, "flag provided but not defined: -nope"),
      commandLine({"-eventlog=$LOG", "-eventlog"}, "flag needs an argument: -eventlog"),
      commandLine({"---x"}, "bad flag syntax: ---x"),
      commandLine({"-=x"}, "bad flag syntax: -=x"),
      commandLine({"--=x"}, "bad flag syntax: --=x"),

      // Event logs that stop the start-up.
      {"start-up: a blank line",
       Launch{.args = {"-eventlog", "$LOG"},
              .eventlog = {Prepared::Kind::file, kGoodLine + "\r\n" + kGoodLine},
              .status = 1,
              .err = kStartLine + kHandleLine +
                     fatalTime("", R"(parsing time \"\" as \"2006-01-02T15:04:05Z07:00\": )"
                                   R"(cannot parse \"\" as \"2006\")")}},
      {"start-up: a bad time on a last line with its line end",
       Launch{.args = {"-eventlog", "$LOG"},
              .eventlog = {Prepared::Kind::file, kGoodLine + "2022-01-05T10:0\n"},
              .status = 1,
              .err = kStartLine + kHandleLine +
                     fatalTime("2022-01-05T10:0", cannotParse("2022-01-05T10:0", "0", "04"))}},
      {"start-up: a time that does not parse",
       Launch{.args = {"-eventlog", "$LOG"},
              .eventlog = {Prepared::Kind::file, kGoodLine + "2022-01-05 10:00:00+01:00;B\r\n"},
              .status = 1,
              .err = kStartLine + kHandleLine +
                     fatalTime("2022-01-05 10:00:00+01:00",
                               cannotParse("2022-01-05 10:00:00+01:00", " 10:00:00+01:00", "T"))}},
      {"start-up: a month out of range",
       Launch{.args = {"-eventlog", "$LOG"},
              .eventlog = {Prepared::Kind::file, kGoodLine + "2022-13-05T10:00:00+01:00;B\r\n"},
              .status = 1,
              .err = kStartLine + kHandleLine +
                     fatalTime("2022-13-05T10:00:00+01:00",
                               outOfRange("2022-13-05T10:00:00+01:00", "month"))}},
      {"start-up: a control byte in the time",
       Launch{.args = {"-eventlog", "$LOG"},
              .eventlog = {Prepared::Kind::file,
                           "\x01"
                           "bad;B\r\n"},
              .status = 1,
              .err = kStartLine +
                     fatalTime(R"(\u0001bad)", cannotParse(R"(\\x01bad)", R"(\\x01bad)", "2006"))}},
      {"start-up: a line without ';'",
       Launch{.args = {"-eventlog", "$LOG"},
              .eventlog = {Prepared::Kind::file, kGoodLine + "2022-01-05T10:00:30+01:00\r\n"},
              .status = 1,
              .err = kStartLine + kHandleLine +
                     R"({"level":"fatal","error":"no \";\" between time and name","Line":2,)"
                     R"("TimeString":"2022-01-05T10:00:30+01:00","time":"T",)"
                     R"("message":"Cant parse name from eventlog"})"
                     "\n"}},
      {"start-up: an event log that cannot be opened",
       Launch{.args = {"-eventlog", "$LOG"},
              .eventlog = {Prepared::Kind::socket, ""},
              .status = 1,
              .err = kStartLine +
                     R"({"level":"fatal","error":"open $LOG: no such device or address",)"
                     R"("time":"T","message":"Cant open file"})"
                     "\n"}},
      // Event logs that are read only in part, or not at all, and cannot be appended to.
      {"start-up: an over-long line ends the replay",
       Launch{.args = {"-eventlog", "$LOG"},
              .eventlog = {Prepared::Kind::file, kGoodLine + overLongLine + "\r\n" + kGoodLine},
              .status = -SIGTERM,
              .err = kStartLine + kHandleLine +
                     R"({"level":"warn","error":"line longer than 65535 bytes","Line":2,)"
                     R"("time":"T","message":"Replay of eventlog stopped early, later lines are )"
                     R"(left out"})"
                     "\n"}},
      {"start-up: the event log is a directory",
       Launch{.args = {"-eventlog", "$LOG"},
              .eventlog = {Prepared::Kind::directory, ""},
              .status = 1,
              .err = kStartLine +
                     R"({"level":"warn","error":"read $LOG: is a directory","Line":1,"time":"T",)"
                     R"("message":"Replay of eventlog stopped early, later lines are left out"})"
                     "\n" +
                     kPortTakenLine}},
      // Port 8080 taken: fatal after the replay, no closing event.
      {"start-up: port 8080 taken", Launch{.args = {"-eventlog", "$LOG"},
                                           .eventlog = {Prepared::Kind::file, kGoodLine},
                                           .status = 1,
                                           .err = kStartLine + kHandleLine + kPortTakenLine}},
      {"start-up: the event log's directory is missing",
       Launch{.args = {"-eventlog", "$LOG"},
              .eventlog = {Prepared::Kind::absent, ""},
              .status = 1,
              .err = kStartLine + kPortTakenLine,
              .path = "missing/eventlog"}},
      {"start-up: an empty path", Launch{.args = {"-eventlog="},
                                         .eventlog = {Prepared::Kind::absent, ""},
                                         .status = 1,
                                         .err = kStartLine + kPortTakenLine}},

      // Heads that no handler sees: the HTTP layer answers and logs nothing.
      {"request: no request line",
       Request{.bytes = "GARBAGE\r\n\r\n", .answer = headError("400 Bad Request")}},
      {"request: a bad version", Request{.bytes = "GET /event HTTP/x\r\nHost: a\r\n\r\n",
                                         .answer = headError("400 Bad Request")}},
      {"request: a header without a colon",
       Request{.bytes = "GET /event HTTP/1.1\r\nHost: a\r\nNoColon\r\n\r\n",
               .answer = headError("400 Bad Request")}},
      {"request: a bad Content-Length",
       Request{.bytes = "GET /event HTTP/1.1\r\nHost: a\r\nContent-Length: x\r\n\r\n",
               .answer = headError("400 Bad Request")}},
      {"request: two Host headers",
       Request{.bytes = "GET /event HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
               .answer = headError("400 Bad Request")}},
      {"request: an undecodable escape in the path",
       Request{.bytes = get("/ev%zzent"), .answer = headError("400 Bad Request")}},
      {"request: a control byte in the target",
       Request{.bytes = get("/event?name=a\x7f"), .answer = headError("400 Bad Request")}},
      {"request: a relative target",
       Request{.bytes = get("event?name=B"), .answer = headError("400 Bad Request")}},
      {"request: no Host in HTTP/1.1",
       Request{.bytes = "GET /event?name=B HTTP/1.1\r\n\r\n",
               .answer = headError("400 Bad Request: missing required Host header")}},
      {"request: a malformed Host",
       Request{.bytes = "GET /event?name=B HTTP/1.1\r\nHost: a b\r\n\r\n",
               .answer = headError("400 Bad Request: malformed Host header")}},
      {"request: another major version",
       Request{
           .bytes = "GET /event?name=B HTTP/2.0\r\nHost: a\r\n\r\n",
           .answer = headError("505 HTTP Version Not Supported: unsupported protocol version")}},
      // A transfer coding that does not end in chunked leaves the body's length unknown; read
      // as no body, the body would be taken for the next request.
      {"request: a transfer coding other than chunked",
       Request{.bytes = "POST /event?name=B HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: "
                        "gzip\r\n\r\nGET /event?name=C HTTP/1.1\r\nHost: a\r\n\r\n",
               .answer = headError("400 Bad Request")}},
      {"request: chunked, then another transfer coding",
       Request{.bytes = "POST /event?name=B HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked, "
                        "gzip\r\n\r\n",
               .answer = headError("400 Bad Request")}},
      {"request: a transfer coding the service cannot decode",
       Request{.bytes = "POST /event?name=B HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, "
                        "chunked\r\n\r\n1\r\nx\r\n0\r\n\r\n",
               .answer = headError("501 Not Implemented")}},
      {"request: a bare line feed in the head",
       Request{.bytes = "GET /event?name=B HTTP/1.1\r\nHost: a\n\r\n",
               .answer = headError("400 Bad Request")}},
      {"request: a head one byte over the limit",
       Request{.bytes = overLongHead, .answer = headError("431 Request Header Fields Too Large")}},
      {"request: an expectation that cannot be met",
       Request{.bytes = "GET /event?name=B HTTP/1.1\r\nHost: a\r\nExpect: x\r\n\r\n",
               .answer = "HTTP/1.1 417 Expectation Failed\r\nDate: DATE\r\nContent-Length: "
                         "0\r\nConnection: close\r\n\r\n"}},
      {"request: a method other than OPTIONS on *",
       Request{.bytes = "GET * HTTP/1.1\r\nHost: a\r\n\r\n",
               .answer = "HTTP/1.1 400 Bad Request\r\nDate: DATE\r\nContent-Length: "
                         "0\r\nConnection: close\r\n\r\n"}},

      // Forms that cannot be parsed.
      {"form: a malformed escape", Request{.bytes = get("/event?name=%zz"),
                                           .answer = kFormRefused,
                                           .log = formLine(R"(invalid URL escape \"%zz\")")}},
      {"form: an escape cut short", Request{.bytes = get("/event?name=%4"),
                                            .answer = kFormRefused,
                                            .log = formLine(R"(invalid URL escape \"%4\")")}},
      {"form: a lone percent sign in a name",
       Request{.bytes = get("/event?na%=B"),
               .answer = kFormRefused,
               .log = formLine(R"(invalid URL escape \"%\")")}},
      {"form: a malformed escape in the body",
       Request{.bytes = post("/event", kForm, "name=%G1"),
               .answer = kFormRefused,
               .log = formLine(R"(invalid URL escape \"%G1\")")}},
      {"form: a semicolon in the query",
       Request{.bytes = get("/event?name=a;b=c"),
               .answer = kFormRefused,
               .log = formLine("invalid semicolon separator in query") + semicolonReport}},
      {"form: a semicolon in the body",
       Request{.bytes = post("/event", kForm, "name=a;b"),
               .answer = kFormRefused,
               .log = formLine("invalid semicolon separator in query")}},
      {"form: no media type", Request{.bytes = post("/event", "/x", "name=B"),
                                      .answer = kFormRefused,
                                      .log = formLine("mime: no media type")}},
      {"form: no slash after the type",
       Request{.bytes = post("/event", "text x", "name=B"),
               .answer = kFormRefused,
               .log = formLine("mime: expected slash after first token")}},
      {"form: no subtype", Request{.bytes = post("/event", "text/", "name=B"),
                                   .answer = kFormRefused,
                                   .log = formLine("mime: expected token after slash")}},
      {"form: more after the subtype",
       Request{.bytes = post("/event", "text/plain x", "name=B"),
               .answer = kFormRefused,
               .log = formLine("mime: unexpected content after media subtype")}},
      {"form: a malformed media parameter",
       Request{.bytes = post("/event", std::string(kForm) + "; =x", "name=B"),
               .answer = kFormRefused,
               .log = formLine("mime: invalid media parameter")}},
      {"form: a media parameter given twice",
       Request{.bytes = post("/event", std::string(kForm) + "; a=1; a=2", "name=B"),
               .answer = kFormRefused,
               .log = formLine("mime: duplicate parameter name")}},
      {"form: a body one byte over the limit", Request{.bytes = post("/event", kForm, overLongBody),
                                                       .answer = kFormRefused,
                                                       .log = formLine("http: POST too large")}},
      // What follows a body that cannot be read is no request: the connection is closed.
      {"form: a body cut short",
       Request{.bytes = "POST /event HTTP/1.1\r\nHost: a\r\nContent-Type: " + std::string(kForm) +
                        "\r\nContent-Length: 20\r\n\r\nname=B",
               .answer = kFormRefusedClosing,
               .log = formLine("unexpected EOF"),
               .halfClose = true}},
      {"form: a malformed chunk",
       Request{.bytes = "POST /event HTTP/1.1\r\nHost: a\r\nContent-Type: " + std::string(kForm) +
                        "\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nname=B\r\n0\r\n\r\n",
               .answer = kFormRefusedClosing,
               .log = formLine("malformed chunked encoding")}},

      // Times that do not parse, one for each part of the layout.
      badTime("an unencoded plus sign", "2022-01-05T14:03:07+01:00", "2022-01-05T14:03:07 01:00",
              cannotParse("2022-01-05T14:03:07 01:00", " 01:00", "Z07:00")),
      badTime("a two-digit year", "22-01-05T10:00:00Z", "22-01-05T10:00:00Z",
              cannotParse("22-01-05T10:00:00Z", "22-01-05T10:00:00Z", "2006")),
      badTime("no dash after the year", "2022/01/05T10:00:00Z", "2022/01/05T10:00:00Z",
              cannotParse("2022/01/05T10:00:00Z", "/01/05T10:00:00Z", "-")),
      badTime("a one-digit month", "2022-1-05T10:00:00Z", "2022-1-05T10:00:00Z",
              cannotParse("2022-1-05T10:00:00Z", "1-05T10:00:00Z", "01")),
      badTime("month 13", "2022-13-05T10:00:00Z", "2022-13-05T10:00:00Z",
              outOfRange("2022-13-05T10:00:00Z", "month")),
      badTime("month 0", "2022-00-05T10:00:00Z", "2022-00-05T10:00:00Z",
              outOfRange("2022-00-05T10:00:00Z", "month")),
      badTime("a one-digit day", "2022-01-5T10:00:00Z", "2022-01-5T10:00:00Z",
              cannotParse("2022-01-5T10:00:00Z", "5T10:00:00Z", "02")),
      badTime("29 February of a common year", "2023-02-29T10:00:00Z", "2023-02-29T10:00:00Z",
              outOfRange("2023-02-29T10:00:00Z", "day")),
      badTime("day 0", "2022-01-00T10:00:00Z", "2022-01-00T10:00:00Z",
              outOfRange("2022-01-00T10:00:00Z", "day")),
      badTime("a lower-case t", "2022-01-05t10:00:00Z", "2022-01-05t10:00:00Z",
              cannotParse("2022-01-05t10:00:00Z", "t10:00:00Z", "T")),
      badTime("no hour", "2022-01-05T:00:00Z", "2022-01-05T:00:00Z",
              cannotParse("2022-01-05T:00:00Z", ":00:00Z", "15")),
      badTime("hour 24", "2022-01-05T24:00:00Z", "2022-01-05T24:00:00Z",
              outOfRange("2022-01-05T24:00:00Z", "hour")),
      badTime("no colon after the hour", "2022-01-05T10-00:00Z", "2022-01-05T10-00:00Z",
              cannotParse("2022-01-05T10-00:00Z", "-00:00Z", ":")),
      badTime("a one-digit minute", "2022-01-05T10:0:00Z", "2022-01-05T10:0:00Z",
              cannotParse("2022-01-05T10:0:00Z", "0:00Z", "04")),
      badTime("minute 60", "2022-01-05T10:60:00Z", "2022-01-05T10:60:00Z",
              outOfRange("2022-01-05T10:60:00Z", "minute")),
      badTime("a one-digit second", "2022-01-05T10:00:0Z", "2022-01-05T10:00:0Z",
              cannotParse("2022-01-05T10:00:0Z", "0Z", "05")),
      badTime("second 60", "2022-01-05T10:00:60Z", "2022-01-05T10:00:60Z",
              outOfRange("2022-01-05T10:00:60Z", "second")),
      badTime("a fraction without digits", "2022-01-05T10:00:00.Z", "2022-01-05T10:00:00.Z",
              cannotParse("2022-01-05T10:00:00.Z", ".Z", "Z07:00")),
      badTime("a lower-case z", "2022-01-05T10:00:00z", "2022-01-05T10:00:00z",
              cannotParse("2022-01-05T10:00:00z", "z", "Z07:00")),
      badTime("no zone", "2022-01-05T10:00:00", "2022-01-05T10:00:00",
              cannotParse("2022-01-05T10:00:00", "", "Z07:00")),
      badTime("an offset without its colon", "2022-01-05T10:00:00%2B0100",
              "2022-01-05T10:00:00+0100",
              cannotParse("2022-01-05T10:00:00+0100", "+0100", "Z07:00")),
      badTime("an offset hour of 25", "2022-01-05T10:00:00%2B25:00", "2022-01-05T10:00:00+25:00",
              outOfRange("2022-01-05T10:00:00+25:00", "time zone offset hour")),
      badTime("an offset minute of 61", "2022-01-05T10:00:00-01:61", "2022-01-05T10:00:00-01:61",
              outOfRange("2022-01-05T10:00:00-01:61", "time zone offset minute")),
      badTime("text after the zone", "2022-01-05T10:00:00Zx", "2022-01-05T10:00:00Zx",
              R"(parsing time \"2022-01-05T10:00:00Zx\": extra text: \"x\")"),

      // Names that cannot be stored as one line.
      {"name: a line feed",
       Request{
           .bytes = get("/event?name=a%0Ab"),
           .answer = refusal(storeRefused + "event name holds a carriage return or a line feed"),
           .log = R"({"level":"warn","error":"event name holds a carriage return or a line )"
                  R"(feed","time":"2026-12-20T07:00:04+01:00","message":"Cant store event )"
                  R"(from Request"})"
                  "\n"}},
      {"name: a carriage return",
       Request{
           .bytes = post("/event", kForm, "name=a%0Db"),
           .answer = refusal(storeRefused + "event name holds a carriage return or a line feed"),
           .log = R"({"level":"warn","error":"event name holds a carriage return or a line )"
                  R"(feed","time":"2026-12-20T07:00:04+01:00","message":"Cant store event )"
                  R"(from Request"})"
                  "\n"}},
      {"name: one byte too long for a line",
       Request{.bytes = post("/event", kForm, "name=" + overLongName),
               .answer = refusal(storeRefused +
                                 "event name too long: its eventlog line would pass 65535 bytes"),
               .log = R"({"level":"warn","error":"event name too long: its eventlog line would )"
                      R"(pass 65535 bytes","time":"2026-12-20T07:00:04+01:00","message":"Cant )"
                      R"(store event from Request"})"
                      "\n"}},

      // Event logs that cannot be appended to: the request is dropped without an answer.
      {"append: the directory is missing",
       Request{.bytes = get("/event?name=B"),
               .log = replaceAll(panicReport, "%s", "no such file or directory"),
               .appendTo = Request::AppendTo::missingDirectory}},
      {"append: the event log is a directory",
       Request{.bytes = get("/event?name=B"),
               .log = replaceAll(panicReport, "%s", "is a directory"),
               .appendTo = Request::AppendTo::directory}},
      {"append: an empty path",
       Request{.bytes = get("/event?name=B"),
               .log = replaceAll(panicReport, "%s", "no such file or directory"),
               .appendTo = Request::AppendTo::emptyPath}},
  };

  for (const Case& c : cases) {
    // The cases share one loop, so without this label a failure would not tell which of them it
    // belongs to.
    SCOPED_TRACE(c.what);
    // get_if gives null when the other alternative is held. With just two of them, the std::get in
    // the else branch cannot throw.
    if (const Launch* run = std::get_if<Launch>(&c.how)) {
      checkLaunch(*run);
    } else {
      checkRequest(std::get<Request>(c.how));
    }
  }
}

}  // namespace
}  // namespace lomvar
