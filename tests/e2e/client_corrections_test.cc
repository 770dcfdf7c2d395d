// The mistakes people make when they record their time, each fixed with one lomvar-event command,
// through the real client and the real service on port 8080 (of the test process's own network):
// every history with its mistakes and
// fixes gives, in time order, exactly the totals (to the second, tag by tag and day by day) of the
// same history recorded right the first time.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/programs.h"
#include "support/support.h"

namespace lomvar {
namespace {

using testing::ChildProcess;

using Command = std::vector<std::string>;  // the client's arguments

// The commands run one after the other against a service of their own; the event log they left.
std::string record(const std::vector<Command>& commands, const testing::TempDir& dir,
                   const std::string& name) {
  const std::string path = dir.file(name);
  EXPECT_FALSE(testing::waitForPort(8080, 20)) << "port 8080 is in use by something else";
  ChildProcess service({testing::kBinary, "-eventlog", path});
  EXPECT_TRUE(testing::waitForPort(8080)) << service.stderrText();
  for (const Command& c : commands) {
    std::vector<std::string> argv{"/usr/bin/env",
                                  "TZ=Europe/Berlin",
                                  "LOMVAR_URL=http://127.0.0.1:8080",
                                  "LOMVAR_EVENTLOG=" + path,
                                  "XDG_STATE_HOME=" + dir.file("state"),
                                  LOMVAR_EVENT_BINARY};
    argv.insert(argv.end(), c.begin(), c.end());
    const testing::ProgramRun run = testing::runProgram(argv);
    EXPECT_EQ(run.status, 0) << c.front() << ": " << run.err;
  }
  service.signal(SIGTERM);
  EXPECT_TRUE(service.wait());
  return path;
}

// The time-order totals of the event log at path, per day and tag, to the second.
std::string totals(const std::string& path) {
  const testing::ProgramRun days =
      testing::runReport({"days", "--eventlog", path, "--order", "time", "--from", "2026-12-18",
                          "--to", "2026-12-19", "--format", "csv"},
                         {"TZ=Europe/Berlin"});
  EXPECT_EQ(days.status, 0) << days.err;
  return days.out;
}

TEST(ClientCorrectionsTest, EveryFixGivesTheTotalsOfTheHistoryRecordedRight) {
  const struct {
    const char* mistake;
    std::vector<Command> sent;   // the mistakes and their fixes
    std::vector<Command> right;  // the same day recorded right the first time
    const char* totals;          // what both give
  } cases[] = {
      {"a forgotten stop, found the next morning",
       {{"coding", "2026-12-18 09:00"},
        {"coding", "2026-12-19 09:00"},
        {"", "2026-12-18 17:30"},
        {"", "2026-12-19 12:00"}},
       {{"coding", "2026-12-18 09:00"},
        {"", "2026-12-18 17:30"},
        {"coding", "2026-12-19 09:00"},
        {"", "2026-12-19 12:00"}},
       "2026-12-18,coding,30600,8.50\r\n2026-12-19,coding,10800,3.00\r\n"},
      {"a wrong tag started, sent at a second nobody types",
       {{"coding", "2026-12-18 09:00"},
        {"review", "2026-12-18 10:30:26"},
        {"--retag", "meeting"},
        {"", "2026-12-18 12:00"}},
       {{"coding", "2026-12-18 09:00"},
        {"meeting", "2026-12-18 10:30:26"},
        {"", "2026-12-18 12:00"}},
       "2026-12-18,coding,5426,1.50\r\n2026-12-18,meeting,5374,1.50\r\n"},
      {"a break not recorded",
       {{"coding", "2026-12-18 09:00"},
        {"", "2026-12-18 17:00"},
        {"lunch", "2026-12-18 12:30", "2026-12-18 13:15"}},
       {{"coding", "2026-12-18 09:00"},
        {"lunch", "2026-12-18 12:30"},
        {"coding", "2026-12-18 13:15"},
        {"", "2026-12-18 17:00"}},
       "2026-12-18,coding,26100,7.25\r\n2026-12-18,lunch,2700,0.75\r\n"},
      {"a wrong fix, --undo, the right fix",
       {{"coding", "2026-12-18 09:00"},
        {"lunch", "2026-12-18 12:30"},
        {"coding", "2026-12-18 14:15"},
        {"--undo"},
        {"coding", "2026-12-18 13:15"},
        {"", "2026-12-18 17:00"}},
       {{"coding", "2026-12-18 09:00"},
        {"lunch", "2026-12-18 12:30"},
        {"coding", "2026-12-18 13:15"},
        {"", "2026-12-18 17:00"}},
       "2026-12-18,coding,26100,7.25\r\n2026-12-18,lunch,2700,0.75\r\n"},
      {"two --undo in a row",
       {{"coding", "2026-12-18 09:00"},
        {"meeting", "2026-12-18 10:00"},
        {"email", "2026-12-18 11:00"},
        {"--undo"},
        {"--undo"},
        {"", "2026-12-18 12:00"}},
       {{"coding", "2026-12-18 09:00"}, {"", "2026-12-18 12:00"}},
       "2026-12-18,coding,10800,3.00\r\n"},
      {"an undo, then a third --undo after new events",
       {{"coding", "2026-12-18 09:00"},
        {"email", "2026-12-18 10:00"},
        {"--undo"},
        {"review", "2026-12-18 11:00"},
        {"--undo"},
        {"--undo"},
        {"support", "2026-12-18 09:30"},
        {"", "2026-12-18 12:00"}},
       {{"support", "2026-12-18 09:30"}, {"", "2026-12-18 12:00"}},
       "2026-12-18,support,9000,2.50\r\n"},
      {"a forgotten start",
       {{"coding", "2026-12-18 09:00"},
        {"", "2026-12-18 12:00"},
        {"email", "2026-12-18 13:30"},
        {"coding", "2026-12-18 12:45"},
        {"", "2026-12-18 15:00"}},
       {{"coding", "2026-12-18 09:00"},
        {"", "2026-12-18 12:00"},
        {"coding", "2026-12-18 12:45"},
        {"email", "2026-12-18 13:30"},
        {"", "2026-12-18 15:00"}},
       "2026-12-18,coding,13500,3.75\r\n2026-12-18,email,5400,1.50\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mistake);
    testing::TempDir dir;
    const std::string sent = record(c.sent, dir, "sent");
    const std::string right = record(c.right, dir, "right");
    const std::string expected = std::string("date,tag,seconds,hours\r\n") + c.totals;
    EXPECT_EQ(totals(right), expected);
    EXPECT_EQ(totals(sent), expected) << testing::readFile(sent);
  }
}

}  // namespace
}  // namespace lomvar
