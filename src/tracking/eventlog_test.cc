#include "tracking/eventlog.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "support/support.h"
#include "log/log.h"
#include "time/rfc3339.h"

namespace lomvar {
namespace {

using testing::at;

class EventlogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetStateForTesting();
    eventlog = dir.file("eventlog");
  }
  void TearDown() override {
    resetStateForTesting();
    eventlog.clear();
  }
  std::string stored() const { return testing::readFile(eventlog); }

  testing::TempDir dir;
  testing::LogCapture log;
};

TEST(EventLineTest, Format) {
  EXPECT_EQ(eventLine({"coding", at("2022-01-05T14:03:07.6+01:00")}),
            "2022-01-05T14:03:07+01:00;coding\r\n");
  EXPECT_EQ(eventLine({"", at("2022-01-05T14:03:07Z")}), "2022-01-05T14:03:07Z;\r\n");
  EXPECT_EQ(eventLine({"a;b", at("2022-01-05T14:03:07-05:30")}),
            "2022-01-05T14:03:07-05:30;a;b\r\n");
}

TEST_F(EventlogTest, AddEventAppendsThenCredits) {
  ASSERT_FALSE(addEvent({"A", at("2022-01-05T10:00:00+01:00")}));
  ASSERT_FALSE(addEvent({"B", at("2022-01-05T10:00:30.7+01:00")}));
  EXPECT_EQ(stored(), "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:00:30+01:00;B\r\n");
  EXPECT_EQ(testing::dumpTable(currentState), "A/05.01.22=30");
  struct stat st {};
  ASSERT_EQ(::stat(eventlog.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u & ~static_cast<unsigned>(umask(umask(0))));
}

TEST_F(EventlogTest, AddEventWritesTheLinesOfOneEventTogether) {
  ASSERT_FALSE(addEvent({"A", at("2022-01-05T10:00:00+01:00")}));
  ASSERT_FALSE(addEvent({"B", at("2022-01-05T10:00:30+01:00")}));
  EXPECT_EQ(testing::lines(log.text()).size(), 4u);
}

TEST_F(EventlogTest, AddEventRefusesNamesThatCannotBeStored) {
  ASSERT_FALSE(addEvent({"A", at("2022-01-05T10:00:00+01:00")}));
  const std::string before = stored();
  const Instant t = at("2022-01-05T11:00:00+01:00");
  // Time text (25 bytes), ";", name and CR may take 65,535 bytes before the line feed.
  const std::string longest(65535 - 25 - 2, 'x');
  const struct {
    const char* what;
    std::string name;
    const char* refusal;
  } cases[] = {
      {"line feed", "a\nb", "event name holds a carriage return or a line feed"},
      {"carriage return", "a\rb", "event name holds a carriage return or a line feed"},
      {"one byte too long", longest + "x",
       "event name too long: its eventlog line would pass 65535 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto refusal = addEvent({c.name, t});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(*refusal, c.refusal);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(testing::dumpTable(currentState), "");
    EXPECT_EQ(lastEvent.name, "A");
  }

  // The longest storable name goes in, and the replay reads it back.
  ASSERT_FALSE(addEvent({longest, t}));
  ASSERT_FALSE(addEvent({"B", at("2022-01-05T11:00:05+01:00")}));
  EXPECT_EQ(stored().size(), before.size() + 65536 + 29);
  resetStateForTesting();
  readStateFromFile();
  EXPECT_EQ(testing::dumpTable(currentState), "A/05.01.22=3600 " + longest + "/05.01.22=5");
}

TEST_F(EventlogTest, FailedAppendCreditsNothing) {
  ASSERT_FALSE(addEvent({"A", at("2022-01-05T10:00:00+01:00")}));
  eventlog = dir.file("missing/eventlog");
  try {
    (void)addEvent({"B", at("2022-01-05T11:00:00+01:00")});
    FAIL() << "no AppendError";
  } catch (const AppendError& e) {
    EXPECT_EQ(std::string(e.what()), "open " + eventlog + ": no such file or directory");
  }
  EXPECT_EQ(testing::dumpTable(currentState), "");
  EXPECT_EQ(lastEvent.name, "A");
}

TEST_F(EventlogTest, EmptyPathFailsToAppend) {
  eventlog.clear();
  EXPECT_THROW((void)addEvent({"A", at("2022-01-05T10:00:00+01:00")}), AppendError);
}

TEST_F(EventlogTest, ReplayRebuildsTheTable) {
  const std::string overLong(65536, 'y');
  const struct {
    const char* what;
    std::string file;
    const char* table;
    const char* last;
  } cases[] = {
      {"CR LF lines",
       "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:00:30+01:00;B\r\n"
       "2022-01-05T10:01:30+01:00;A\r\n",
       "A/05.01.22=30 B/05.01.22=60", "A"},
      {"LF only, last line without a line end",
       "2022-01-05T10:00:00+01:00;A\n2022-01-05T10:00:30+01:00;B\n2022-01-05T10:01:30+01:00;C",
       "A/05.01.22=30 B/05.01.22=60", "C"},
      {"a name with ';' counts up to it",
       "2022-01-05T10:00:00+01:00;a;b\r\n2022-01-05T10:00:30+01:00;\r\n",
       "a/05.01.22=30", ""},
      {"an empty name credits nothing after it",
       "2022-01-05T10:00:00+01:00;\r\n2022-01-05T10:00:30+01:00;A\r\n"
       "2022-01-05T10:00:40+01:00;B\r\n",
       "A/05.01.22=10", "B"},
      {"offsets written in the file decide the day",
       "2022-01-05T23:30:00Z;A\r\n2022-01-06T01:30:00+01:00;B\r\n", "A/05.01.22=3600", "B"},
      {"only a CR before the LF is dropped",
       "2022-01-05T10:00:00+01:00;A\r\r\n2022-01-05T10:00:30+01:00;B\r\n",
       "A\r/05.01.22=30", "B"},
      {"an over-long line ends the replay",
       "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:00:30+01:00;B\r\n" + overLong +
           "\r\n2022-01-05T10:00:40+01:00;C\r\n",
       "A/05.01.22=30", "B"},
      {"an over-long last line ends the replay",
       "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:00:30+01:00;B\r\n" + overLong,
       "A/05.01.22=30", "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    resetStateForTesting();
    testing::writeFile(eventlog, c.file);
    readStateFromFile();
    EXPECT_EQ(testing::dumpTable(currentState), c.table);
    EXPECT_EQ(lastEvent.name, c.last);
    EXPECT_EQ(stored(), c.file) << "the replay writes nothing back";
  }
}

TEST_F(EventlogTest, ReplayOfAMissingFileLeavesTheTableEmpty) {
  readStateFromFile();
  EXPECT_EQ(testing::dumpTable(currentState), "");
  EXPECT_EQ(log.text(), "");
}

TEST_F(EventlogTest, OverLongLineIsReportedWithItsLineNumber) {
  testing::PinnedClock clock(at("2026-12-20T07:00:04+01:00"));
  testing::writeFile(eventlog, "2022-01-05T10:00:00+01:00;A\r\n" + std::string(70000, 'y') + "\n");
  readStateFromFile();
  const auto logged = testing::lines(log.text());
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(),
            R"({"level":"warn","error":"line longer than 65535 bytes","Line":2,"time":"2026-12-20T07:00:04+01:00","message":"Replay of eventlog stopped early, later lines are left out"})");
}

// Runs the replay in a child process that must end with status 1; returns what it logged.
std::string fatalReplay(const std::string& path, const std::string& logPath) {
  EXPECT_EXIT(
      {
        testing::PinnedClock clock(at("2026-12-20T07:00:04+01:00"));
        const int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        log::setOutputFd(fd);
        eventlog = path;
        readStateFromFile();
        _exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  return testing::readFile(logPath);
}

TEST_F(EventlogTest, UnreadableLinesAreFatal) {
  const struct {
    const char* what;
    std::string file;
    std::string lastLine;
  } cases[] = {
      {"a blank line", "2022-01-05T10:00:00+01:00;A\r\n\r\n2022-01-05T10:00:30+01:00;B\r\n",
       R"({"level":"fatal","error":"parsing time \"\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \"\" as \"2006\"","TimeString":"","time":"2026-12-20T07:00:04+01:00","message":"Cant parse time from eventlog"})"},
      {"a bad time", "2022-01-05 10:00:00+01:00;A\r\n",
       R"({"level":"fatal","error":"parsing time \"2022-01-05 10:00:00+01:00\" as \"2006-01-02T15:04:05Z07:00\": cannot parse \" 10:00:00+01:00\" as \"T\"","TimeString":"2022-01-05 10:00:00+01:00","time":"2026-12-20T07:00:04+01:00","message":"Cant parse time from eventlog"})"},
      {"no ';' after a good time", "2022-01-05T10:00:00+01:00;A\r\n2022-01-05T10:00:30+01:00\r\n",
       R"({"level":"fatal","error":"no \";\" between time and name","Line":2,"TimeString":"2022-01-05T10:00:30+01:00","time":"2026-12-20T07:00:04+01:00","message":"Cant parse name from eventlog"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::writeFile(eventlog, c.file);
    const auto logged = testing::lines(fatalReplay(eventlog, dir.file("log")));
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back(), c.lastLine);
  }
}

TEST_F(EventlogTest, AFileThatCannotBeOpenedIsFatal) {
  // A socket exists for stat() but cannot be opened, even by root.
  const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string path = dir.file("sock");
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  path.copy(addr.sun_path, path.size());
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(fatalReplay(path, dir.file("log")),
            R"({"level":"fatal","error":"open )" + path +
                R"(: no such device or address","time":"2026-12-20T07:00:04+01:00","message":"Cant open file"})"
                "\n");
  ::close(s);
}

}  // namespace
}  // namespace lomvar
