// The written forms of the exports and the table's pieces: exact bytes.
#include "report/ics.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <sstream>

#include <gtest/gtest.h>

#include "report/as_nobody_for_tests.h"
#include "report/durations.h"
#include "report/file_source.h"
#include "report/log_writer.h"
#include "report/output.h"
#include "report/rounding.h"
#include "report/rows_format.h"
#include "report/text_width.h"
#include "support/support.h"

namespace lomvar::report {
namespace {

// 1253 seconds are 20:53, which rounds to 21 minutes: 0:21, and 21/60 gives 0.35. The sign follows
// the rounded value, so -17 shows as 0:00 but keeps its minus where seconds are shown. INT64_MIN
// is there because its negation does not fit in int64_t; its last 1808 seconds are the 30:08 at
// the end.
TEST(FormatsTest, Durations) {
  const struct {
    int64_t seconds;
    const char *hm, *hms, *hours;
  } cases[] = {
      // h:mm and hours agree: both come from the seconds rounded to the minute.
      {0, "0:00", "0:00:00", "0.00"},
      {1253, "0:21", "0:20:53", "0.35"},
      {29, "0:00", "0:00:29", "0.00"},
      {30, "0:01", "0:00:30", "0.02"},
      {59, "0:01", "0:00:59", "0.02"},
      {5400, "1:30", "1:30:00", "1.50"},
      {5369, "1:29", "1:29:29", "1.48"},
      {3570, "1:00", "0:59:30", "1.00"},
      {-3600, "-1:00", "-1:00:00", "-1.00"},
      {-17, "0:00", "-0:00:17", "0.00"},
      {-1253, "-0:21", "-0:20:53", "-0.35"},
      {360000, "100:00", "100:00:00", "100.00"},
      {INT64_MIN, "-2562047788015215:30", "-2562047788015215:30:08", "-2562047788015215.50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(hoursMinutes(c.seconds), c.hm);
    EXPECT_EQ(hoursMinutesSeconds(c.seconds), c.hms);
    EXPECT_EQ(decimalHours(c.seconds), c.hours);
  }
}

// With a step of 900, nearest sends 449 to 0 and the exact half, 450, up to 900. For negative
// values up means away from zero (-1 becomes -360) and down means toward it (-361 becomes -360). A
// step of 0 leaves the value alone.
TEST(FormatsTest, RoundingPerInterval) {
  const struct {
    int64_t step;
    RoundMode mode;
    int64_t in, out;
  } cases[] = {
      {900, RoundMode::up, 1, 900},      {900, RoundMode::up, 900, 900},
      {900, RoundMode::up, 901, 1800},   {900, RoundMode::down, 1799, 900},
      {900, RoundMode::nearest, 449, 0}, {900, RoundMode::nearest, 450, 900},
      {360, RoundMode::up, -1, -360},    {360, RoundMode::down, -361, -360},
      {0, RoundMode::up, 1234, 1234},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rounding(c.step, c.mode).apply(c.in), c.out) << c.step << " " << c.in;
  }
}

// The separator in use, a double quote or a line feed brings on the quotes, and inner quotes are
// doubled. A tab therefore stays bare in a comma-separated field, and a comma in a tab-separated
// one.
TEST(FormatsTest, DelimitedFieldsQuoteOnlyWhatNeedsIt) {
  const struct {
    const char* in;
    char sep;
    const char* out;
  } cases[] = {
      {"plain", ',', "plain"},
      {"a,b", ',', "\"a,b\""},
      {"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
      {"a\tb", ',', "a\tb"},
      {"a\tb", '\t', "\"a\tb\""},
      {"a,b", '\t', "a,b"},
      {"two\nlines", ',', "\"two\nlines\""},
  };
  for (const auto& c : cases) {
    std::string out;
    appendDelimitedField(out, c.in, c.sep);
    EXPECT_EQ(out, c.out) << c.in;
  }
}

TEST(FormatsTest, IcsTextIsEscapedAndFoldedWithoutCuttingCharacters) {
  EXPECT_EQ(icsText("a;b,c\\d"), "a\\;b\\,c\\\\d");
  // The byte ff cannot occur in UTF-8, so it is replaced by U+FFFD, whose three bytes are EF BF
  // BD.
  EXPECT_EQ(icsText("bad \xff byte"), "bad \xEF\xBF\xBD byte");
  std::string out;
  // "SUMMARY:" is 8 octets, and 67 more fill the line to 75. Each euro sign takes 3 octets, so
  // both move to the next line, after the space that marks a continuation.
  appendFoldedLine(out, "SUMMARY:" + std::string(67, 'x') + "€€");  // 75 octets, then 3 more
  EXPECT_EQ(out, "SUMMARY:" + std::string(67, 'x') + "\r\n €€\r\n");
  out.clear();
  // Exactly 75 octets still fit on one line: the line end is not counted, and no empty
  // continuation follows.
  appendFoldedLine(out, std::string(75, 'y'));
  EXPECT_EQ(out, std::string(75, 'y') + "\r\n");
}

// The UID lines of the iCalendar export of an event log.
std::vector<std::string> icsUids(const std::string& log) {
  testing::TempDir dir;
  testing::writeFile(dir.file("eventlog"), log);
  const int fd = ::open(dir.file("out.ics").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  {
    // The inner block destroys writer and out while fd is still open, and before the file is read
    // back.
    Output out(fd);
    ReportContext context;
    context.options.format = Format::ics;
    context.range.all = true;
    LogWriter writer(out, context);
    // The replay fills context.facts, which finish() then gets as part of context, so the two
    // calls must stay in this order.
    EXPECT_FALSE(replayFile(dir.file("eventlog"), writer, context.facts, {}));
    writer.finish(context);
  }
  ::close(fd);
  std::vector<std::string> uids;
  std::istringstream in(testing::readFile(dir.file("out.ics")));
  for (std::string line; std::getline(in, line);) {
    // getline leaves the carriage return, so 5 characters go: the 4 of "UID:" in front and that
    // one at the end. "UID:ab\r" has 7 characters, and substr(4, 2) gives "ab".
    if (line.rfind("UID:", 0) == 0) uids.push_back(line.substr(4, line.size() - 5));
  }
  return uids;
}

TEST(FormatsTest, IcsUidsComeFromTheIntervalNotItsLine) {
  const std::string a = "2026-12-19T09:00:00+01:00;coding\r\n";
  const std::string b = "2026-12-19T10:00:00+01:00;review\r\n";
  const std::string c = "2026-12-19T11:00:00+01:00;coding\r\n";
  const std::string d = "2026-12-19T12:00:00+01:00;\r\n";
  // The nameless event d closes the last interval, so four lines give three UIDs.
  const auto before = icsUids(a + b + c + d);
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(before[0], "2026-12-19T09:00:00+01:00-050f4d411838c007@lomvar");
  // A stop inserted by hand before the others splits one interval; every other UID stays.
  const auto inserted =
      icsUids("2026-12-19T08:00:00+01:00;mail\r\n2026-12-19T08:30:00+01:00;\r\n" + a + b + c + d);
  // The two new lines add one interval, mail from 08:00 to 08:30; the nameless event credits
  // nothing up to 09:00. The new UID comes first, so the other three are compared from index 1.
  ASSERT_EQ(inserted.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(inserted.begin() + 1, inserted.end()), before);
  // Another tag edited: only its own interval's UID changes.
  const auto edited = icsUids(a + "2026-12-19T10:00:00+01:00;meeting\r\n" + c + d);
  EXPECT_EQ(edited[0], before[0]);
  EXPECT_NE(edited[1], before[1]);
  EXPECT_EQ(edited[2], before[2]);
  // The same start and tag twice (a line copied): the second gets a count.
  const auto repeated = icsUids(a + a + b + d);
  // The first interval runs from 09:00 to 09:00: even one of no length gets a UID, and so the
  // second, with the same start and tag, needs the count.
  ASSERT_EQ(repeated.size(), 3u);
  // The 7 characters cut off are "@lomvar", as the count goes in front of it.
  EXPECT_EQ(repeated[1], repeated[0].substr(0, repeated[0].size() - 7) + "-2@lomvar");
}

TEST(FormatsTest, DisplayWidthCountsColumnsNotBytes) {
  EXPECT_EQ(displayWidth("coding"), 6u);
  // Six letters and a space make 7 columns, and the cup adds 2.
  EXPECT_EQ(displayWidth("Kaffee ☕"), 9u);  // the cup is wide
  EXPECT_EQ(displayWidth("日本語"), 6u);
  EXPECT_EQ(displayWidth("e\xCC\x81"), 1u);  // e and a combining accent
  // The tab and the stray byte C0 each become U+FFFD. The expected literal is split because a hex
  // escape takes in every hex digit that follows, and "b" is one.
  EXPECT_EQ(printable("a\tb\xC0"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  // Two wide characters fill 4 columns, so 2 spaces are added; counted in bytes the text would
  // already be 6 long and get none.
  EXPECT_EQ(padLeft("日本", 6), "  日本");
  EXPECT_EQ(padRight("日本", 6), "日本  ");
}

TEST(FormatsTest, AnUnreadableLogPointsToSudoAndUrl) {
  ReplayRefusal r;
  r.kind = ReplayRefusal::Kind::cantOpen;
  r.message = "Cant open file";
  r.error = "open /var/lib/lomvar/eventlog: permission denied";
  r.errnoValue = EACCES;
  const SourceError denied = refusalError("/var/lib/lomvar/eventlog", r);
  EXPECT_EQ(denied.status, 1);
  EXPECT_EQ(denied.text,
            "cannot read the event log /var/lib/lomvar/eventlog: permission denied. The service's "
            "event log belongs to its own user: run with sudo, or ask the running service with "
            "--url http://localhost:8080 (totals only)");
  // The errno value alone picks the wording: with EIO the reader's own error text is shown, where
  // EACCES replaced it with the hint.
  r.errnoValue = EIO;
  r.error = "open /x: input/output error";
  EXPECT_EQ(refusalError("/x", r).text, "Cant open file: open /x: input/output error");
}

// The text of replaying path as the user nobody when run as root (who may enter any
// directory), as this user otherwise.
std::string replayedAsSomeoneElse(const std::string& path) {
  // The lambda returns plain text, and its sink ignores the intervals, since only the refusal
  // matters here.
  return runAsNobody([&] {
    struct Null : ReplaySink {
      void interval(const Interval&) override {}
    } sink;
    ReplayFacts facts;
    const auto error = replayFile(path, sink, facts, {});
    return error ? error->text : std::string("no error");
  });
}

// The temporary directory is set to 0755 so that only "private", at 0700, keeps another user out.
// Both paths count as missing, and missingError() tells them apart by its own stat: EACCES behind
// the closed directory gives the hint, ENOENT for "nothing-here" the plain message.
TEST(FormatsTest, ALogInADirectoryThatMayNotBeEnteredGetsThePermissionHint) {
  testing::TempDir dir;
  ::mkdir(dir.file("private").c_str(), 0700);
  testing::writeFile(dir.file("private/eventlog"), "2026-12-19T09:00:00+01:00;a\r\n");
  ::chmod(dir.path().c_str(), 0755);
  const std::string path = dir.file("private/eventlog");
  EXPECT_EQ(replayedAsSomeoneElse(path),
            "cannot read the event log " + path +
                ": permission denied. The service's event log belongs to its own user: run with "
                "sudo, or ask the running service with --url http://localhost:8080 (totals only)");
  EXPECT_EQ(replayedAsSomeoneElse(dir.file("nothing-here")),
            "no event log at " + dir.file("nothing-here") +
                " (give its path with --eventlog or LOMVAR_EVENTLOG)");
}

TEST(FormatsTest, ABadLineIsExplainedBeforeTheServicesText) {
  testing::TempDir dir;
  const struct {
    const char* line;
    const char* words;
  } cases[] = {
      {"", ": line 2 is empty; the service will not start on this file. The service says: "},
      {";name",
       ": line 2: \"\" is not a time the service reads (RFC 3339, like "
       "2026-12-19T09:00:00+01:00); the service will not start on this file. The service says: "},
      {"2026-12-19T10:00:00+01:00",
       ": line 2 has no \";\" between its time and a name (\"2026-12-19T10:00:00+01:00\"); the "
       "service will not start on this file. The service says: "},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file("eventlog");
    testing::writeFile(path, std::string("2026-12-19T09:00:00+01:00;a\r\n") + c.line + "\r\n");
    struct Null : ReplaySink {
      void interval(const Interval&) override {}
    } sink;
    ReplayFacts facts;
    const auto error = replayFile(path, sink, facts, {});
    ASSERT_TRUE(error) << c.line;
    // Only the start is compared exactly; of the service's own text after it, the next check asks
    // just for "Cant parse".
    EXPECT_EQ(error->text.substr(0, path.size() + std::strlen(c.words)), path + c.words);
    EXPECT_NE(error->text.find("Cant parse"), std::string::npos) << error->text;
  }
}

}  // namespace
}  // namespace lomvar::report
