// End-to-end tests of the client script scripts/lomvar-event against the real binary on port
// 8080: what reaches the event log for awkward names and times, and how refusals and failures
// are reported. They need curl and are skipped without it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/http_client.h"
#include "support/process.h"
#include "support/programs.h"
#include "support/support.h"

namespace lomvar {
namespace {

using testing::ChildProcess;
using testing::kBinary;

const std::string kClient = std::string(LOMVAR_SOURCE_DIR) + "/scripts/lomvar-event";
const std::string kUrl = "http://127.0.0.1:8080";

struct ClientRun {
  int status;
  std::string err;
};

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::findOnPath("curl").empty()) GTEST_SKIP() << "curl is not installed";
  }

  // Starts the service with its event log at path and waits until it serves port 8080.
  void startService(const std::string& path) {
    ASSERT_FALSE(testing::waitForPort(8080, 20)) << "port 8080 is in use by something else";
    service = std::make_unique<ChildProcess>(std::vector<std::string>{kBinary, "-eventlog", path});
    ASSERT_TRUE(testing::waitForPort(8080)) << service->stderrText();
    ASSERT_FALSE(service->wait(0)) << service->stderrText();
  }

  // Runs the client with args and LOMVAR_URL pointing at the service.
  static ClientRun client(const std::vector<std::string>& args) {
    std::vector<std::string> argv{kClient};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess p(argv, {"LOMVAR_URL=" + kUrl});
    EXPECT_TRUE(p.wait(40000));
    return {p.exitCode(), p.stderrText()};
  }

  testing::TempDir dir;
  std::unique_ptr<ChildProcess> service;
};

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
  ASSERT_EQ(file.size(), expected.size() + 25 + std::string(";-dash-\r\n").size());
  EXPECT_EQ(file.substr(0, expected.size()), expected);
  EXPECT_EQ(file.substr(expected.size() + 25), ";-dash-\r\n");
  testing::at(file.substr(expected.size(), 25));
}

TEST_F(ClientTest, ReportsRefusalsAndUsageErrors) {
  const std::string path = dir.file("eventlog");
  ASSERT_NO_FATAL_FAILURE(startService(path));
  const std::string usage = "Usage: lomvar-event [-u URL] [--] TAG [TIME]\n";
  const struct {
    std::string what;
    std::vector<std::string> args;
    int status;
    std::string errStart;  // the start of standard error; all of it when wholeErr
    bool wholeErr;
  } cases[] = {
      {"plus sent as a blank",
       {"coding", "2022-01-05T10:00:00 01:00"},
       1,
       "lomvar-event: the service refused the event (HTTP 400): Cant parse date from get "
       "paremter, please use RFC3339 Data\n",
       true},
      {"not a time",
       {"coding", "yesterday"},
       1,
       "lomvar-event: the service refused the event (HTTP 400): Cant parse date from get "
       "paremter, please use RFC3339 Data\n",
       true},
      {"line feed in the name",
       {"a\nb"},
       1,
       "lomvar-event: the service refused the event (HTTP 400): Cant store event: event name "
       "holds a carriage return or a line feed\n",
       true},
      {"no tag", {}, 2, usage, false},
      {"three arguments", {"a", "b", "c"}, 2, usage, false},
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
      EXPECT_EQ(run.err.substr(0, c.errStart.size()), c.errStart);
    }
  }
  EXPECT_EQ(testing::readFile(path), "") << "nothing is recorded";
}

TEST_F(ClientTest, ReportsARequestDroppedForAFailedAppend) {
  ASSERT_NO_FATAL_FAILURE(startService(dir.file("missing/eventlog")));
  const ClientRun run = client({"coding"});
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err,
            "lomvar-event: the service at " + kUrl +
                " closed the connection without an answer; the event was not recorded (the "
                "service could not write its event log)\n");
}

}  // namespace
}  // namespace lomvar
