#include "closing_step.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "log/log.h"
#include "support/support.h"
#include "tracking/tracker.h"

namespace lomvar {
namespace {

using testing::at;

class ClosingStepTest : public ::testing::Test {
 protected:
  std::string table() const { return testing::dumpTable(*tracker); }
  std::string last() const { return testing::lastEventName(*tracker); }

  testing::TempDir dir;
  testing::LogCapture log;
  const std::string eventlog = dir.file("eventlog");
  std::unique_ptr<Tracker> tracker = std::make_unique<Tracker>(eventlog, stderrLog());
};

// The closing event goes in at the moment the step runs and the running activity is credited up
// to it, whether main returns or an error unwinds out of it.
TEST_F(ClosingStepTest, RecordsNothingAndCreditsTheRunningActivity) {
  for (const bool unwinding : {false, true}) {
    SCOPED_TRACE(unwinding ? "an error unwinds" : "main returns");
    tracker = std::make_unique<Tracker>(eventlog, stderrLog());
    testing::writeFile(eventlog, "2022-01-05T10:00:00+01:00;A\r\n");
    ASSERT_FALSE(tracker->readStateFromFile().refusal);
    testing::PinnedClock clock(at("2022-01-05T10:01:30.5+01:00"));
    if (unwinding) {
      EXPECT_THROW(
          {
            ClosingStep closing(*tracker);
            throw std::runtime_error("serving failed");
          },
          std::runtime_error);
    } else {
      ClosingStep closing(*tracker);
    }
    EXPECT_EQ(testing::readFile(eventlog),
              "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:01:30+01:00;Nothing\r\n");
    EXPECT_EQ(table(), "A/05.01.22=90");
    EXPECT_EQ(last(), "Nothing");
  }
}

// Two runs that both end through the closing step, with no event between them: the second
// credits "Nothing" with the whole time since the first, on the first one's day.
TEST_F(ClosingStepTest, SecondClosingEventCreditsNothingWithTheTimeBetween) {
  testing::PinnedClock clock(at("2022-01-05T23:00:00+01:00"));
  addClosingEvent(*tracker);
  EXPECT_EQ(table(), "");
  clock.set(at("2022-01-06T08:00:00+01:00"));
  addClosingEvent(*tracker);
  EXPECT_EQ(testing::readFile(eventlog),
            "2022-01-05T23:00:00+01:00;Nothing\r\n2022-01-06T08:00:00+01:00;Nothing\r\n");
  EXPECT_EQ(table(), "Nothing/05.01.22=32400");
}

// In a child process: runs the closing step with the log output in the file at logPath.
void closeWithLogIn(const std::string& path, const std::string& logPath) {
  log::setOutputFd(::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
  Tracker tracker(path, stderrLog());
  { ClosingStep closing(tracker); }
  _exit(0);
}

// A failed append ends the process with status 2, the error its only output; nothing is made.
TEST_F(ClosingStepTest, FailedAppendExitsWithStatus2) {
  std::filesystem::create_directory(dir.file("directory"));
  const struct {
    std::string path;
    std::string err;
  } cases[] = {
      {dir.file("missing/eventlog"),
       "panic: open " + dir.file("missing/eventlog") + ": no such file or directory\n"},
      {"", "panic: open : no such file or directory\n"},
      {dir.file("directory"), "panic: open " + dir.file("directory") + ": is a directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string logPath = dir.file("log");
    EXPECT_EXIT(closeWithLogIn(c.path, logPath), ::testing::ExitedWithCode(2), "");
    EXPECT_EQ(testing::readFile(logPath), c.err);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("directory")));
}

}  // namespace
}  // namespace lomvar
