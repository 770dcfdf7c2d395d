// The history as the client sees it: the event log's lines and the queued events after them, in
// time order, with what undo events take back left out. Which event --undo takes back and what it
// resumes, which one --retag renames, and what a break finds, history by history.
#include "event/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace lomvar::event {
namespace {

// "2026-12-18T09:00:00+01:00;coding" as an event.
Event eventOf(const std::string& line) {
  // The line must hold a ";". The split is at the first one, so a later ";" would stay in the
  // name, and nothing after it gives the empty name, as in "2026-12-18T09:00:00+01:00;".
  const std::size_t sep = line.find(';');
  return Event{line.substr(sep + 1), testing::at(line.substr(0, sep))};
}

std::vector<Event> eventsOf(const std::vector<std::string>& lines) {
  std::vector<Event> out;
  for (const std::string& l : lines) out.push_back(eventOf(l));
  return out;
}

// Two days after the events in these tests, so none of them lies in the future of the history.
const Instant kNow = testing::at("2026-12-20T12:00:00+01:00");

TEST(HistoryTest, UndoTakesBackTheLastEventNotTakenBackAndRetagTheLastInTimeOrder) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::vector<std::string> queued;
    // Counted from 1 over the lines as written, including undo lines and those taken back. With
    // two lines in the file, the first queued event is 3.
    int64_t undone;       // the line --undo takes back (queued: after the file's lines)
    // Empty when no event that still counts precedes the undone one.
    const char* resumed;  // what it resumes
    int64_t retagged;     // the line --retag renames
  } cases[] = {
      {"the last of two",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T12:00:00+01:00;lunch"},
       {},
       2,
       "coding",
       2},
      {"the first event: nothing ran before it",
       {"2026-12-18T09:00:00+01:00;coding"},
       {},
       1,
       "",
       1},
      {"after an undo, the one before",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T12:00:00+01:00;lunch",
        "2026-12-18T12:00:00+01:00;(undo)", "2026-12-18T12:00:00+01:00;coding"},
       {},
       1,
       "",
       1},
      {"two undos, then a third",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T10:00:00+01:00;review",
        "2026-12-18T12:00:00+01:00;lunch", "2026-12-18T12:00:00+01:00;(undo)",
        "2026-12-18T12:00:00+01:00;review", "2026-12-18T10:00:00+01:00;(undo)",
        "2026-12-18T10:00:00+01:00;coding"},
       {},
       1,
       "",
       1},
      {"a wrong fix taken back, then the right fix",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T12:30:00+01:00;lunch",
        "2026-12-18T14:15:00+01:00;coding", "2026-12-18T14:15:00+01:00;(undo)",
        "2026-12-18T14:15:00+01:00;lunch", "2026-12-18T13:15:00+01:00;coding"},
       {},
       6,
       "lunch",
       6},
      {"a back-dated last line: what ran before its time",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T12:00:00+01:00;lunch",
        "2026-12-18T10:30:00+01:00;meeting"},
       {},
       3,
       "coding",
       2},
      {"equal instants: the later line ran last",
       {"2026-12-18T09:00:00+01:00;a", "2026-12-18T12:00:00+01:00;b", "2026-12-18T12:00:00+01:00;c",
        "2026-12-18T12:00:00+01:00;d"},
       {},
       4,
       "c",
       4},
      {"by the instant, not the text",
       {"2026-12-18T08:20:00Z;late", "2026-12-18T13:45:00+05:30;early",
        "2026-12-18T09:30:00+01:00;wrong"},
       {},
       3,
       "late",
       3},
      {"a queued event comes after every line",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T12:00:00+01:00;lunch"},
       {"2026-12-18T10:00:00+01:00;meeting"},
       3,
       "coding",
       2},
      {"a queued undo and its resume",
       {"2026-12-18T09:00:00+01:00;coding", "2026-12-18T12:00:00+01:00;lunch"},
       {"2026-12-18T12:00:00+01:00;(undo)", "2026-12-18T12:00:00+01:00;coding"},
       1,
       "",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const History h = History::of(eventsOf(c.lines), eventsOf(c.queued), kNow);
    const HistoryEvent* undone = h.lastArrived();
    // ASSERT ends the whole test here, before the pointer is used, so later cases do not run after
    // a null.
    ASSERT_NE(undone, nullptr);
    EXPECT_EQ(undone->line, c.undone);
    EXPECT_EQ(undone->queueIndex.has_value(), c.undone > static_cast<int64_t>(c.lines.size()));
    const HistoryEvent* before = h.before(*undone);
    // A null result, meaning nothing ran before, compares as the empty name.
    EXPECT_EQ(before != nullptr ? before->event.name : "", c.resumed);
    ASSERT_NE(h.last(), nullptr);
    EXPECT_EQ(h.last()->line, c.retagged);
  }
  // Everything taken back: nothing left to undo or retag.
  const History gone =
      History::of(eventsOf({"2026-12-18T09:00:00+01:00;coding", "2026-12-18T09:00:00+01:00;(undo)",
                            "2026-12-18T09:00:00+01:00;"}),
                  {}, kNow);
  EXPECT_EQ(gone.lastArrived(), nullptr);
  EXPECT_EQ(gone.last(), nullptr);
}

TEST(HistoryTest, WhatRunsAtAnInstantAndWhatLiesBetweenTwo) {
  const History h =
      History::of(eventsOf({"2026-12-18T09:00:00+01:00;coding", "2026-12-18T12:45:00+01:00;email",
                            "2026-12-18T12:45:00+01:00;review", "2026-12-18T15:00:00+01:00;",
                            "2026-12-18T11:00:00+01:00;call", "2026-12-18T11:00:00+01:00;(undo)",
                            "2026-12-18T11:00:00+01:00;coding"}),
                  {}, kNow);
  // Lines count from 1, so 0 can stand for no event.
  const auto lineAt = [&](const char* t) {
    const HistoryEvent* e = h.runningAt(testing::at(t));
    return e != nullptr ? e->line : 0;
  };
  EXPECT_EQ(lineAt("2026-12-18T08:59:59+01:00"), 0);
  // An event runs from its own instant on: one second earlier nothing does.
  EXPECT_EQ(lineAt("2026-12-18T09:00:00+01:00"), 1);
  EXPECT_EQ(lineAt("2026-12-18T11:30:00+01:00"), 1) << "the call is taken back";
  EXPECT_EQ(lineAt("2026-12-18T12:45:00+01:00"), 3) << "review replaces email at 12:45";
  // The empty name at 15:00 is an event like the others here: its line is returned, not null.
  EXPECT_EQ(lineAt("2026-12-18T16:00:00+01:00"), 4);
  const auto between = [&](const char* from, const char* until) {
    const HistoryEvent* e = h.firstBetween(testing::at(from), testing::at(until));
    return e != nullptr ? e->line : 0;
  };
  // The end is excluded: the events at exactly 12:45 do not lie before 12:45.
  EXPECT_EQ(between("2026-12-18T10:00:00+01:00", "2026-12-18T12:45:00+01:00"), 0);
  EXPECT_EQ(between("2026-12-18T10:00:00+01:00", "2026-12-18T12:45:01+01:00"), 3);
  // Both ends are excluded: review at 12:45 and the stop at 15:00 sit exactly on them.
  EXPECT_EQ(between("2026-12-18T12:45:00+01:00", "2026-12-18T15:00:00+01:00"), 0);
  EXPECT_EQ(between("2026-12-18T12:00:00+01:00", "2026-12-18T16:00:00+01:00"), 3);
}

TEST(HistoryTest, ReadsTheEventLogAsTheServiceWouldAndRefusesWhatItRefuses) {
  testing::TempDir dir;
  const std::string path = dir.file("eventlog");
  // The first line ends in CR LF and the second in LF alone; both count as complete. The third has
  // no line end.
  testing::writeFile(path,
                     "2026-12-18T09:00:00+01:00;coding\r\n2026-12-18T12:00:00+01:00;lunch\n"
                     "2026-12-18T13:00:00+01:00;cod");
  History h;
  // An empty optional means success, hence ASSERT_FALSE; a value would be the refusal.
  ASSERT_FALSE(History::read(path, eventsOf({"2026-12-18T12:30:00+01:00;tea"}), kNow, h));
  EXPECT_EQ(h.fileLines(), 2) << "a last line without its line end is still being written";
  ASSERT_NE(h.lastArrived(), nullptr);
  // Tea is meant for 12:30 and comes from the queue, so it arrives after both complete lines. The
  // unfinished 13:00 line does not count.
  EXPECT_EQ(h.lastArrived()->event.name, "tea");
  const struct {
    const char* text;
    std::string refusal;
  } refusals[] = {
      {"2026-12-18T09:00:00+01:00;a\r\n\r\n",
       path + ": line 2: cannot read the time \"\"; the service will not start on this file "
              "either"},
      {"2026-12-18T09:00:00+01:00\r\n",
       path + ": line 1 has no \";\" after its time; the service will not start on this file "
              "either"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.text);
    testing::writeFile(path, r.text);
    // A read that succeeds gives "" and so fails the comparison.
    EXPECT_EQ(History::read(path, {}, kNow, h).value_or(""), r.refusal);
  }
  EXPECT_EQ(History::read(dir.file("none"), {}, kNow, h).value_or(""),
            "no event log at " + dir.file("none"));
}

}  // namespace
}  // namespace lomvar::event
