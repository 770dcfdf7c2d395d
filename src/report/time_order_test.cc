// Crediting in time order: each history as it was sent, credited in time order, gives what the
// same history gives in file order when written in time order (each event sent at its time and
// right the first time), interval by interval and day by day; and what check says each
// correction changed.
#include "report/time_order.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "report/check.h"
#include "report/file_source.h"
#include "report/report.h"
#include "support/support.h"
#include "time/rfc3339.h"
#include "tracking/state.h"

namespace lomvar::report {
namespace {

// The intervals as "start end seconds tag" lines and the totals by tag and day key.
class Collect : public ReplaySink {
 public:
  // The row keeps start, end, seconds and tag, so two replays that agree on totals but split the
  // time differently still compare unequal.
  void interval(const Interval& i) override {
    intervals += formatRfc3339(i.start) + " " + formatRfc3339(i.end) + " " +
                 std::to_string(i.seconds) + " " + std::string(i.tag) + "\n";
    // The whole interval counts for the day it starts on. Reading from 23:30 on the 18th to 00:30
    // on the 19th adds 3600 to 18.12.26 and nothing to the 19th.
    table[std::string(i.tag)][dayKey(i.start)] += i.seconds;
  }
  void event(int64_t line, const Event& e) override {
    events += std::to_string(line) + (e.name.empty() ? "" : ":" + e.name) + " ";
    service.handleEvent(e);
  }
  // A superseded line is written in brackets into the same string as the events, which pins down
  // its place among them. It is not passed to service, so it cannot affect the state compared
  // later.
  void superseded(int64_t line, const Event&) override {
    events += "(" + std::to_string(line) + ") ";
  }
  void correction(const Correction& c) override { corrections += std::to_string(c.line) + " "; }
  // "undo line>taken/resume ", with the resumed tag in brackets.
  void undo(const Undo& u) override {
    // An undo that takes nothing back has 0 for both lines and an empty tag, as in "2>0/0[] ". The
    // first event of a history taken back also gives empty brackets, but with real line numbers:
    // "2>1/3[] ".
    undos += std::to_string(u.line) + ">" + std::to_string(u.takesBack) + "/" +
             std::to_string(u.resume) + "[" + std::string(u.resumed) + "] ";
  }

  std::string intervals, events, corrections, undos;
  StateTable table;
  // A second way to the totals: it credits from the events alone, while table adds up the
  // intervals. The tests hold both against the same literal.
  State service{nullLog()};
};

// Filled through a reference instead of being returned, because the gtest ASSERT macros used in
// the helpers below need a function that returns void.
struct Replayed {
  Collect sink;
  ReplayFacts facts;
};

// Replays the event log text: in time order when timeOrder is set.
void replay(const std::string& text, bool timeOrder, Replayed& out) {
  testing::TempDir dir;
  testing::writeFile(dir.file("eventlog"), text);
  FileReplayOptions options;
  // A fixed now keeps the results independent of the clock. It lies after the December 2026 events
  // of the tables and before the 2027 instants of the random histories, which therefore count as
  // future.
  options.now = testing::at("2026-12-20T12:00:00+01:00");
  options.timeOrder = timeOrder;
  // replayFile gives back an error that tests as true when it fails, so a successful replay is the
  // false case.
  ASSERT_FALSE(replayFile(dir.file("eventlog"), out.sink, out.facts, options));
}

// The same from a pipe, which is read once: every event is kept.
void replayFromPipe(const std::string& text, Replayed& out) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A pipe holds a limited amount. Writing a long text on this thread before reading starts could
  // block forever, so the writer runs beside the replay. It also closes the write end when done;
  // without that the reader would never see the end of the input.
  std::thread writer([&] {
    for (std::size_t done = 0; done < text.size();) {
      // write may accept less than it was given, so each pass goes on from done until the whole
      // text has gone through.
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
  });
  FileReplayOptions options;
  options.now = testing::at("2026-12-20T12:00:00+01:00");
  options.timeOrder = true;
  // The read end is opened by its descriptor path, so the replay goes through the same file name
  // interface as in replay but gets an input it cannot rewind.
  const auto error = replayFile("/dev/fd/" + std::to_string(fds[0]), out.sink, out.facts, options);
  writer.join();
  ::close(fds[0]);
  // Checked only after the join and the close: a failing ASSERT returns at once, and destroying a
  // thread that is still joinable would terminate the test program.
  ASSERT_FALSE(error) << error->text;
}

// The words of text in the order of the numbers they begin with.
std::string byLine(const std::string& text) {
  // Splitting at white space works because the tags resumed in these tests contain none. "6>2/7[a]
  // 4>3/5[b] " becomes "4>3/5[b] 6>2/7[a] ".
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  std::stable_sort(words.begin(), words.end(), [](const std::string& a, const std::string& b) {
    // stoll stops at the first character that is not a digit, so "6>2/7[a]" sorts as 6. A word
    // that does not begin with a number would throw.
    return std::stoll(a) < std::stoll(b);
  });
  std::string out;
  // The space after the last word stays, since the strings built by Collect end in one too and are
  // compared whole.
  for (const std::string& w : words) out += w + " ";
  return out;
}

// Replays text in time order from a file, from a pipe and in the plain form of a history in
// memory (every event kept: note, prepare, forEach...), which must agree, into out.
void replayAllWays(const std::string& text, Replayed& out) {
  // A fatal failure inside a helper returns from that helper alone. The wrapper ends this function
  // as well, so that a failed replay is not followed by misleading comparisons.
  ASSERT_NO_FATAL_FAILURE(replay(text, true, out));
  Replayed piped;
  ASSERT_NO_FATAL_FAILURE(replayFromPipe(text, piped));
  EXPECT_EQ(piped.sink.intervals, out.sink.intervals);
  EXPECT_EQ(piped.sink.events, out.sink.events);
  EXPECT_EQ(piped.sink.corrections, out.sink.corrections);
  EXPECT_EQ(piped.sink.undos, out.sink.undos);
  TimeOrder plain(testing::at("2026-12-20T12:00:00+01:00"), false);
  int64_t line = 0;
  // Rebuilds by hand what a replay reads from the file: the text before the first semicolon is the
  // time, the rest is the name, and lines are numbered from 1 so that they match the numbers the
  // replay reports.
  for (const std::string& l : testing::lines(text)) {
    Event e;
    std::string error;
    ASSERT_TRUE(parseRfc3339(l.substr(0, l.find(';')), e.eventTimestamp, error)) << error;
    e.name = l.substr(l.find(';') + 1);
    // The histories end their lines in CRLF. A carriage return left on the name would make a stop
    // look like a tag and keep "(undo)" from being recognised.
    if (!e.name.empty() && e.name.back() == '\r') e.name.pop_back();
    plain.note(++line, e);
  }
  // Comes after the last note and before the first forEach: the order in time is known only once
  // the whole history is in.
  plain.prepare();
  // This sink gets events, superseded lines, corrections and undos but no intervals, so its
  // intervals and table stay empty and are left out of the comparison.
  Collect memory;
  plain.forEachEvent([&](int64_t n, const Event& e) { memory.event(n, e); },
                     [&](int64_t n, const Event& e) { memory.superseded(n, e); });
  plain.forEachCorrection([&](const Correction& c) { memory.correction(c); });
  plain.forEachUndo([&](const Undo& u) { memory.undo(u); });
  EXPECT_EQ(memory.events, out.sink.events);
  EXPECT_EQ(memory.corrections, out.sink.corrections);
  // In file order there, in time order in a replay.
  EXPECT_EQ(memory.undos, byLine(out.sink.undos));
}

// Joins events into the text of a log, the last line ended like the others. It is the reverse of
// testing::lines, which splits a text.
std::string lines(const std::vector<std::string>& events) {
  std::string out;
  for (const std::string& e : events) out += e + "\r\n";
  return out;
}

// Each case is replayed as sent in time order and, for reference, as inOrder in file order. The
// literals guard against a mistake that both replays share, which comparing them with each other
// would not show.
TEST(TimeOrderTest, CreditsAHistoryAsSentLikeTheSameHistoryWrittenInTimeOrder) {
  const struct {
    const char* what;
    // Offsets matter only through the instant. In the case with several offsets, 08:00Z is
    // 09:00+01:00 and 16:00+05:30 is 11:30+01:00, so a runs 3600 seconds, b 5400 until 11:30 and c
    // 1800 until noon.
    std::vector<std::string> sent;     // as the lines came in
    std::vector<std::string> inOrder;  // the same history, each event sent at its time
    // Only time up to a next event is credited: the coding resumed on the 19th has none and adds
    // nothing to the 30600 of the day before. Seconds are whole and rounded down, so half a second
    // of coding counts 0 but keeps its entry, and the 3599.5 seconds of mail count 3599.
    const char* totals;                // tag/day=seconds
    const char* corrections;           // the lines that are corrections
    const char* events;                // the lines in time order; (n): superseded
  } cases[] = {
      {"a forgotten stop, sent the next morning",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-19T09:00:00+01:00;coding",
        "2026-12-18T17:30:00+01:00;"},
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T17:30:00+01:00;",
        "2026-12-19T09:00:00+01:00;coding"},
       "coding/18.12.26=30600",
       "3 ",
       "1:coding 3 2:coding "},
      {"a forgotten start",
       {"2026-12-18T12:00:00+01:00;", "2026-12-18T13:00:00+01:00;coding",
        "2026-12-18T12:00:00+01:00;lunch"},
       {"2026-12-18T12:00:00+01:00;lunch", "2026-12-18T13:00:00+01:00;coding"},
       "lunch/18.12.26=3600",
       "3 ",
       "(1) 3:lunch 2:coding "},
      {"out of order, in several offsets",
       {"2026-12-18T10:00:00+01:00;b", "2026-12-18T08:00:00Z;a", "2026-12-18T16:00:00+05:30;c",
        "2026-12-18T12:00:00+01:00;"},
       {"2026-12-18T08:00:00Z;a", "2026-12-18T10:00:00+01:00;b", "2026-12-18T16:00:00+05:30;c",
        "2026-12-18T12:00:00+01:00;"},
       "a/18.12.26=3600 b/18.12.26=5400 c/18.12.26=1800",
       "2 ",
       "2:a 1:b 3:c 4 "},
      {"equal times: the later line wins, the earlier credits nothing",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T09:40:00+01:00;beta",
        "2026-12-18T09:40:00+01:00;gamma", "2026-12-18T10:00:00+01:00;",
        "2026-12-18T09:40:00+01:00;alpha"},
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T09:40:00+01:00;alpha",
        "2026-12-18T10:00:00+01:00;"},
       "alpha/18.12.26=1200 coding/18.12.26=2400",
       "5 ",
       "1:coding (2) (3) 5:alpha 4 "},
      {"a correction across midnight",
       {"2026-12-18T22:00:00+01:00;coding", "2026-12-19T01:00:00+01:00;",
        "2026-12-18T23:30:00+01:00;reading", "2026-12-19T00:30:00+01:00;"},
       {"2026-12-18T22:00:00+01:00;coding", "2026-12-18T23:30:00+01:00;reading",
        "2026-12-19T00:30:00+01:00;", "2026-12-19T01:00:00+01:00;"},
       "coding/18.12.26=5400 reading/18.12.26=3600",
       "3 4 ",
       "1:coding 3:reading 4 2 "},
      {"a correction before the first event",
       {"2026-12-18T10:00:00+01:00;coding", "2026-12-18T12:00:00+01:00;",
        "2026-12-18T08:30:00+01:00;mail"},
       {"2026-12-18T08:30:00+01:00;mail", "2026-12-18T10:00:00+01:00;coding",
        "2026-12-18T12:00:00+01:00;"},
       "coding/18.12.26=7200 mail/18.12.26=5400",
       "3 ",
       "3:mail 1:coding 2 "},
      {"a stop moved earlier",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T17:00:00+01:00;",
        "2026-12-18T16:00:00+01:00;"},
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T16:00:00+01:00;",
        "2026-12-18T17:00:00+01:00;"},
       "coding/18.12.26=25200",
       "3 ",
       "1:coding 3 2 "},
      {"a break taken out of an interval",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T17:00:00+01:00;",
        "2026-12-18T12:00:00+01:00;lunch", "2026-12-18T12:45:00+01:00;coding"},
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T12:00:00+01:00;lunch",
        "2026-12-18T12:45:00+01:00;coding", "2026-12-18T17:00:00+01:00;"},
       "coding/18.12.26=26100 lunch/18.12.26=2700",
       "3 4 ",
       "1:coding 3:lunch 4:coding 2 "},
      {"an undo: the activity before sent again at the last event's time",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T12:00:00+01:00;lunch",
        "2026-12-18T12:00:00+01:00;coding", "2026-12-18T17:00:00+01:00;"},
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T12:00:00+01:00;coding",
        "2026-12-18T17:00:00+01:00;"},
       "coding/18.12.26=28800",
       "3 ",
       "1:coding (2) 3:coding 4 "},
      {"in time order already: nothing changes",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T09:00:00.5+01:00;mail",
        "2026-12-18T10:00:00+01:00;"},
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T09:00:00.5+01:00;mail",
        "2026-12-18T10:00:00+01:00;"},
       "coding/18.12.26=0 mail/18.12.26=3599",
       "",
       "1:coding 2:mail 3 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Replayed sent, inOrder;
    ASSERT_NO_FATAL_FAILURE(replayAllWays(lines(c.sent), sent));
    ASSERT_NO_FATAL_FAILURE(replay(lines(c.inOrder), false, inOrder));
    EXPECT_EQ(testing::dumpTable(sent.sink.table), c.totals);
    // Compares the intervals one by one, in order, which is stricter than the daily totals checked
    // on the lines around it.
    EXPECT_EQ(sent.sink.intervals, inOrder.sink.intervals);
    EXPECT_EQ(testing::dumpTable(sent.sink.table), testing::dumpTable(inOrder.sink.table));
    // The service's own state, fed the events in time order, credits the same.
    EXPECT_EQ(testing::dumpTable(sent.sink.service.currentState()), c.totals);
    EXPECT_EQ(sent.sink.corrections, c.corrections);
    // A replay in file order reports no corrections; the reference has its lines in time order
    // anyway.
    EXPECT_EQ(inOrder.sink.corrections, "");
    EXPECT_EQ(sent.sink.events, c.events);
    // The last event may still be running, which no interval shows, so whether something runs is
    // compared separately.
    EXPECT_EQ(sent.facts.running.has_value(), inOrder.facts.running.has_value());
  }
}

// An undo event takes back the latest line at its instant and has the resume sent after it: the
// history credits exactly what it credits without the line taken back and the undo's two lines.
TEST(TimeOrderTest, AnUndoTakesBackOneEventAndStaysUndone) {
  const struct {
    const char* what;
    std::vector<std::string> sent;
    std::vector<std::string> without;  // the same history sent without the mistake and its undo
    const char* totals;
    // The line taken back, the undo and its resume appear neither as events nor in brackets: two
    // undos in a row leave just "1:a 8 ". When nothing is taken back, the line after the undo
    // stays an ordinary event, as in "1:coding 3:coding 4 ". A line that had been superseded by
    // the one taken back loses its brackets.
    const char* events;  // the lines in time order; (n): superseded
    const char* undos;   // undo line>taken back/resume[resumed tag], in time order
  } cases[] = {
      {"a wrong fix, undone, then the right fix",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T16:00:00+01:00;support",
        "2026-12-18T12:30:00+01:00;lunch", "2026-12-18T14:15:00+01:00;coding",
        "2026-12-18T14:15:00+01:00;(undo)", "2026-12-18T14:15:00+01:00;lunch",
        "2026-12-18T13:15:00+01:00;coding", "2026-12-18T17:00:00+01:00;"},
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T16:00:00+01:00;support",
        "2026-12-18T12:30:00+01:00;lunch", "2026-12-18T13:15:00+01:00;coding",
        "2026-12-18T17:00:00+01:00;"},
       "coding/18.12.26=22500 lunch/18.12.26=2700 support/18.12.26=3600",
       "1:coding 3:lunch 7:coding 2:support 8 ",
       "5>4/6[lunch] "},
      {"two undos in a row: each goes one step further back",
       {"2026-12-18T09:00:00+01:00;a", "2026-12-18T10:00:00+01:00;b", "2026-12-18T11:00:00+01:00;c",
        "2026-12-18T11:00:00+01:00;(undo)", "2026-12-18T11:00:00+01:00;b",
        "2026-12-18T10:00:00+01:00;(undo)", "2026-12-18T10:00:00+01:00;a",
        "2026-12-18T12:00:00+01:00;"},
       {"2026-12-18T09:00:00+01:00;a", "2026-12-18T12:00:00+01:00;"},
       "a/18.12.26=10800",
       "1:a 8 ",
       "6>2/7[a] 4>3/5[b] "},
      {"the undo of an event that superseded another: that one wins again",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T10:00:00+01:00;review",
        "2026-12-18T10:00:00+01:00;meeting", "2026-12-18T10:00:00+01:00;(undo)",
        "2026-12-18T10:00:00+01:00;review", "2026-12-18T11:00:00+01:00;"},
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T10:00:00+01:00;review",
        "2026-12-18T11:00:00+01:00;"},
       "coding/18.12.26=3600 review/18.12.26=3600",
       "1:coding 2:review 6 ",
       "4>3/5[review] "},
      {"an undo with nothing at its instant to take back takes nothing back",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T10:00:00+01:00;(undo)",
        "2026-12-18T10:00:00+01:00;coding", "2026-12-18T11:00:00+01:00;"},
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T10:00:00+01:00;coding",
        "2026-12-18T11:00:00+01:00;"},
       "coding/18.12.26=7200",
       "1:coding 3:coding 4 ",
       "2>0/0[] "},
      {"another client's event between the undo event and its resume",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T10:00:00+01:00;standup",
        "2026-12-18T10:00:00+01:00;(undo)", "2026-12-18T10:05:00+01:00;mail",
        "2026-12-18T10:00:00+01:00;coding", "2026-12-18T11:00:00+01:00;"},
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T10:05:00+01:00;mail",
        "2026-12-18T11:00:00+01:00;"},
       "coding/18.12.26=3900 mail/18.12.26=3300",
       "1:coding 4:mail 6 ",
       "3>2/5[coding] "},
      {"another event at the same instant between the undo event and its resume",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T10:00:00+01:00;standup",
        "2026-12-18T10:00:00+01:00;(undo)", "2026-12-18T10:00:00+01:00;mail",
        "2026-12-18T10:00:00+01:00;coding", "2026-12-18T11:00:00+01:00;"},
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T10:00:00+01:00;mail",
        "2026-12-18T11:00:00+01:00;"},
       "coding/18.12.26=3600 mail/18.12.26=3600",
       "1:coding 4:mail 6 ",
       "3>2/5[coding] "},
      {"a stop taken back: what ran before it runs on",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T12:00:00+01:00;",
        "2026-12-18T12:00:00+01:00;(undo)", "2026-12-18T12:00:00+01:00;coding",
        "2026-12-18T13:00:00+01:00;"},
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T13:00:00+01:00;"},
       "coding/18.12.26=14400",
       "1:coding 5 ",
       "3>2/4[coding] "},
      {"the first event taken back: nothing ran before it",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T09:00:00+01:00;(undo)",
        "2026-12-18T09:00:00+01:00;", "2026-12-18T10:00:00+01:00;mail",
        "2026-12-18T11:00:00+01:00;"},
       {"2026-12-18T10:00:00+01:00;mail", "2026-12-18T11:00:00+01:00;"},
       "mail/18.12.26=3600",
       "4:mail 5 ",
       "2>1/3[] "},
      {"a later event at the undone instant is credited as usual",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T10:00:00+01:00;standup",
        "2026-12-18T10:00:00+01:00;(undo)", "2026-12-18T10:00:00+01:00;coding",
        "2026-12-18T10:00:00+01:00;review", "2026-12-18T11:00:00+01:00;"},
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T10:00:00+01:00;review",
        "2026-12-18T11:00:00+01:00;"},
       "coding/18.12.26=3600 review/18.12.26=3600",
       "1:coding 5:review 6 ",
       "3>2/4[coding] "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Replayed sent, without;
    ASSERT_NO_FATAL_FAILURE(replayAllWays(lines(c.sent), sent));
    // Replayed in time order too, since a history without its mistake can still be out of order:
    // in the first case support at 16:00 is sent before lunch at 12:30.
    ASSERT_NO_FATAL_FAILURE(replay(lines(c.without), true, without));
    EXPECT_EQ(testing::dumpTable(sent.sink.table), c.totals);
    EXPECT_EQ(sent.sink.intervals, without.sink.intervals);
    EXPECT_EQ(testing::dumpTable(sent.sink.service.currentState()), c.totals);
    EXPECT_EQ(sent.sink.events, c.events);
    EXPECT_EQ(sent.sink.undos, c.undos);
    // With the undo lines gone there must be none to report, which shows that the reference really
    // is free of them.
    EXPECT_EQ(without.sink.undos, "");
    // In file order "(undo)" is a tag like any other, credited as the service credits it.
    Replayed fileOrder;
    // The same text again with time order off, to show that undoing belongs to time order alone.
    ASSERT_NO_FATAL_FAILURE(replay(lines(c.sent), false, fileOrder));
    EXPECT_EQ(fileOrder.sink.undos, "");
    // Looks for the entry and not for an amount, because the tag often runs 0 seconds, when its
    // resume is at the same instant.
    EXPECT_NE(testing::dumpTable(fileOrder.sink.table).find("(undo)/18.12.26="), std::string::npos);
  }
}

// Random histories out of order, with repeated instants, events in the future and undos: read
// again from the file or all kept from a pipe, the same; without undos, the same as the
// history's last line at each instant written in time order and credited in file order.
TEST(TimeOrderTest, RandomHistoriesMergeAsTheyWouldSort) {
  // A fixed seed, and a generator whose sequence the C++ standard lays down, give the same
  // histories on each run, so a failing round can be repeated.
  std::mt19937 random(20261220);
  // The empty name is a stop, so about one event in four ends the running activity.
  const char* names[] = {"a", "b", "", "c"};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    // Rounds 0, 3, 6 and so on contain undos. They are checked only for agreement between file,
    // pipe and memory, as the sorted reference built below knows nothing of undos.
    const bool undos = round % 3 == 0;
    std::vector<std::pair<Instant, std::string>> history;
    const int n = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < n; ++i) {
      Instant t = testing::at(random() % 9 == 0 ? "2027-01-01T10:00:00+01:00"
                                                : "2026-12-18T09:00:00+01:00");
      // Sixteen steps of 900 seconds, from 09:00 to 12:45, for up to 40 events: so few instants
      // that repeats are common and superseding is well exercised.
      t.unixSeconds += static_cast<int64_t>(random() % 16) * 900;
      // Changes how the time is written and not the instant, so ordering must not depend on the
      // offset.
      if (random() % 5 == 0) t.offsetSeconds = 0;
      if (undos && random() % 4 == 0 && !history.empty()) {
        // Takes a copy: the emplace_back below may move the vector's storage, and a reference into
        // it would then dangle. The instant comes from an earlier entry, so there is usually
        // something to take back.
        const Instant at = history[random() % history.size()].first;
        history.emplace_back(at, std::string(kUndoTag));
        // The resume gets a random name, not necessarily what ran before, so that the three ways
        // must also agree on odd resumes. An undo adds two lines, so a history can be longer than
        // n.
        history.emplace_back(at, names[random() % 4]);
        continue;
      }
      history.emplace_back(t, names[random() % 4]);
    }
    std::string text;
    for (const auto& [t, name] : history) text += formatRfc3339(t) + ";" + name + "\r\n";
    Replayed sent;
    ASSERT_NO_FATAL_FAILURE(replayAllWays(text, sent));
    if (undos) continue;
    std::vector<std::size_t> order(history.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so that lines at one instant keep the order in which they were sent and the last of
    // them is the one that wins.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
      return history[x].first.unixSeconds < history[y].first.unixSeconds;
    });
    std::string inOrderText;
    for (std::size_t k = 0; k < order.size(); ++k) {
      // An entry is dropped when the next one in time has the same second. Comparing whole seconds
      // is enough, as the times generated here have no fractions.
      const bool superseded = k + 1 < order.size() && history[order[k + 1]].first.unixSeconds ==
                                                          history[order[k]].first.unixSeconds;
      if (superseded) continue;
      const auto& [t, name] = history[order[k]];
      inOrderText += formatRfc3339(t) + ";" + name + "\r\n";
    }
    Replayed inOrder;
    // Credited in file order, so the expected intervals come from the plain path and not from the
    // code under test.
    ASSERT_NO_FATAL_FAILURE(replay(inOrderText, false, inOrder));
    EXPECT_EQ(sent.sink.intervals, inOrder.sink.intervals) << text;
  }
}

// The running activity is the latest event in time, whatever line it is on.
TEST(TimeOrderTest, TheRunningActivityIsTheLatestInTime) {
  Replayed r;
  ASSERT_NO_FATAL_FAILURE(
      replay(lines({"2026-12-18T09:00:00+01:00;coding", "2026-12-18T11:00:00+01:00;review",
                    "2026-12-18T10:00:00+01:00;mail"}),
             true, r));
  // Fatal, because the next lines read through the optional, which must not be done when it is
  // empty.
  ASSERT_TRUE(r.facts.running);
  EXPECT_EQ(r.facts.running->name, "review");
  // The line number in the file, not the position in time, where review comes third.
  EXPECT_EQ(r.facts.runningLine, 2);
  EXPECT_EQ(r.facts.events, 3);
}

// check under time order: what each correction changed, in time, listed in the order of the
// events' times; an event in the future is still a finding, and it makes no later event a
// correction.
TEST(TimeOrderTest, CheckNamesWhatEachCorrectionChanged) {
  testing::TempDir dir;
  const std::string path = dir.file("eventlog");
  testing::writeFile(path, lines({
                               "2026-12-18T09:00:00+01:00;coding",  // 1
                               "2026-12-19T09:00:00+01:00;coding",  // 2
                               "2026-12-18T17:30:00+01:00;",        // 3: a forgotten stop
                               "2026-12-19T09:40:00+01:00;beta",    // 4
                               "2026-12-19T09:40:00+01:00;alpha",   // 5: the right tag
                               "2026-12-18T08:00:00+01:00;mail",    // 6: before the first
                               "2027-12-19T10:00:00+01:00;typo",    // 7: in the future
                               "2026-12-19T11:00:00+01:00;coding",  // 8
                               "2026-12-18T12:00:00+01:00;coding",  // 9: changes nothing
                           }));
  CheckSetup setup;
  // The same now goes to the checker and to the replay, so both judge by one instant what lies in
  // the future.
  setup.now = testing::at("2026-12-20T12:00:00+01:00");
  setup.range.all = true;
  Checker checker(setup);
  ReplayFacts facts;
  ASSERT_FALSE(replayFile(path, checker, facts, {false, setup.now, true, {}}));
  const std::vector<Finding> findings = checker.findings();
  EXPECT_EQ(
      findingsText(findings, checker.events()),
      "line 6: correction: 2026-12-18T08:00:00+01:00 to 2026-12-18T09:00:00+01:00 (1:00:00) goes "
      "to \"mail\" instead of nothing; sent after line 5 (2026-12-19T09:40:00+01:00)\n"
      "line 9: correction: 2026-12-18T12:00:00+01:00 to 2026-12-18T17:30:00+01:00 (5:30:00) stays "
      "with \"coding\", which ran there already; sent after line 8 (2026-12-19T11:00:00+01:00)\n"
      "line 3: correction: 2026-12-18T17:30:00+01:00 to 2026-12-19T09:00:00+01:00 (15:30:00) goes "
      "to nothing (a stop) instead of \"coding\"; sent after line 2 (2026-12-19T09:00:00+01:00)\n"
      "line 5: correction: 2026-12-19T09:40:00+01:00 to 2026-12-19T11:00:00+01:00 (1:20:00) goes "
      "to \"alpha\" instead of \"beta\"; replaces line 4 at the same instant\n"
      "line 8: long: \"coding\" ran 8759:00:00 (2026-12-19T11:00:00+01:00 to "
      "2027-12-19T10:00:00+01:00), longer than 12:00: probably a forgotten stop\n"
      "line 7: future: event \"typo\" at 2027-12-19T10:00:00+01:00 lies in the future\n"
      "2 findings in 9 events; 4 corrections.\n");
  EXPECT_TRUE(anyFinding(findings));
}

// check under time order lists each undo with the line it takes back; one that finds nothing to
// take back is a finding.
TEST(TimeOrderTest, CheckListsEachUndo) {
  testing::TempDir dir;
  const std::string path = dir.file("eventlog");
  testing::writeFile(path, lines({
                               "2026-12-20T13:30:00+01:00;email",    // 1
                               "2026-12-20T15:00:00+01:00;standup",  // 2: sent by mistake
                               "2026-12-20T15:00:00+01:00;(undo)",   // 3: takes it back
                               "2026-12-20T15:00:00+01:00;email",    // 4: resumes email
                               "2026-12-20T16:00:00+01:00;(undo)",   // 5: nothing to take back
                           }));
  CheckSetup setup;
  // Later than the last event at 16:00, so that no line here counts as future.
  setup.now = testing::at("2026-12-20T17:00:00+01:00");
  setup.range.all = true;
  Checker checker(setup);
  ReplayFacts facts;
  ASSERT_FALSE(replayFile(path, checker, facts, {false, setup.now, true, {}}));
  const std::vector<Finding> findings = checker.findings();
  EXPECT_EQ(findingsText(findings, checker.events()),
            "line 3: undo: takes back line 2 (\"standup\" at 2026-12-20T15:00:00+01:00); \"email\" "
            "runs on from there, as before it (line 4 resumes it)\n"
            "line 5: lone-undo: \"(undo)\" at 2026-12-20T16:00:00+01:00 finds no line before it at "
            "its instant to take back: it takes nothing back\n"
            "1 finding in 5 events; 1 undo.\n");
  EXPECT_TRUE(anyFinding(findings));
  EXPECT_FALSE(anyFinding({findings[0]}));
}

// Every command takes --order time: a mail from 10:00, sent after the review from 11:00, takes
// the hour from coding.
TEST(TimeOrderTest, EveryCommandCreditsInTimeOrder) {
  testing::TempDir dir;
  testing::writeFile(dir.file("eventlog"),
                     lines({"2026-12-20T09:00:00+01:00;coding", "2026-12-20T11:00:00+01:00;review",
                            "2026-12-20T10:00:00+01:00;mail"}));
  const struct {
    std::string command;
    Format format;
    int status;
    // Review has no event after it, so summary, days and months leave it out and log prints it
    // with empty end and seconds. The now command does count it up to 12:00: its own 3600 seconds,
    // and 10800 for the day with the hours of coding and mail. A check with nothing but a
    // correction still ends with status 0.
    std::string out;
  } cases[] = {
      {"summary", Format::csv, 0, "tag,seconds,hours\r\ncoding,3600,1.00\r\nmail,3600,1.00\r\n"},
      {"days", Format::tsv, 0,
       "date\ttag\tseconds\thours\n2026-12-20\tcoding\t3600\t1.00\n2026-12-20\tmail\t3600\t1.00\n"},
      {"months", Format::csv, 0,
       "date,tag,seconds,hours\r\n2026-12-01,coding,3600,1.00\r\n2026-12-01,mail,3600,1.00\r\n"},
      {"log", Format::csv, 0,
       "start,end,seconds,tag\r\n2026-12-20T09:00:00+01:00,2026-12-20T10:00:00+01:00,3600,"
       "coding\r\n"
       "2026-12-20T10:00:00+01:00,2026-12-20T11:00:00+01:00,3600,mail\r\n"
       "2026-12-20T11:00:00+01:00,,,review\r\n"},
      {"now", Format::json, 0,
       "{\"tag\":\"review\",\"since\":\"2026-12-20T11:00:00+01:00\",\"seconds\":3600,"
       "\"today_seconds\":10800,\"forgotten_stop\":false}\n"},
      {"check", Format::csv, 0,
       "line,kind,text\r\n3,correction,\"2026-12-20T10:00:00+01:00 to 2026-12-20T11:00:00+01:00 "
       "(1:00:00) goes to \"\"mail\"\" instead of \"\"coding\"\"; sent after line 2 "
       "(2026-12-20T11:00:00+01:00)\"\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    Options o;
    o.command = c.command;
    o.format = c.format;
    o.order = Order::time;
    // The now command is run without a range; the others get the one day that holds the events.
    o.range = c.command == "now" ? "" : "2026-12-20";
    o.eventlog = dir.file("eventlog");
    // The commands share one output file, so it is emptied each time; otherwise the end of a
    // longer earlier output could remain behind a shorter one.
    const int fd = ::open(dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    RunResult result;
    {
      // The inner block ends the life of out before the descriptor is closed and the file read
      // back, so whatever it does on destruction still finds the file open.
      Output out(fd);
      result = runReport(o, out, {testing::at("2026-12-20T12:00:00+01:00"), false, 100});
    }
    ::close(fd);
    EXPECT_EQ(result.status, c.status) << result.errors;
    EXPECT_EQ(testing::readFile(dir.file("out")), c.out);
  }
}

}  // namespace
}  // namespace lomvar::report
