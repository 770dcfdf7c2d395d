// The event log's events in the order of their times, for reports that take a back-dated event as
// a correction: "from that time on, I did X". The events are sorted by their instants, stable, so
// that of events at the same instant the later line comes last and wins: the ones before it are
// superseded and credit nothing. The events left are then credited one after the other by the
// same crediting rule as in file order.
//
// A correction is an event sent after an event with a later time (back-dated), or one that
// supersedes another at the same instant. What it changed is the span from its time to the next
// event in time order: credited to its tag instead of the tag that ran there before.
//
// Not thread-safe; one collection per replay.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "report/undo_rule.h"
#include "time/instant.h"
#include "tracking/state.h"

namespace lomvar::report {

// The name of the event that takes another back. lomvar-event --undo sends two events at the time
// of the event it takes back: first one of this name, then the activity that ran before it (so
// that the service, which credits in arrival order, resumes that activity). In time order the
// undo event takes back the latest line before it at its instant that is not taken back yet, and
// the first line after it at that instant with the resumed tag is part of the undo: all three
// credit nothing, whatever is recorded later. On the service's pages it is a tag of 0 seconds.
//
// Read in file order, an undo event at T takes back the latest line before it at exactly T that
// is not taken back yet and is no undo event nor resume (a superseded line counts: taking back
// the event that superseded another lets that one win again). The resumed tag is the one that ran
// just before the taken-back line in time order as the file stood then: the name of the latest
// line before the undo event that is not taken back nor part of an undo and whose time is before
// T, or T on an earlier line than the one taken back; the empty name when there is none. Undo
// events and resumes are never taken back themselves, so each --undo goes one step further back.
// An undo event that finds nothing to take back takes nothing back and has no resume; it credits
// nothing either. In file order "(undo)" is a tag like any other, as the service credits it.
inline constexpr std::string_view kUndoTag = "(undo)";

struct Correction {
  int64_t line = 0;             // the correcting event's line
  std::string_view tag;         // its name; empty: a stop
  Instant from;                 // its time: where the change begins
  std::optional<Instant> to;    // the next event's time in time order; nothing: running
  std::string_view before;      // what ran from `from` on without it; empty: nothing ran
  int64_t backdatedBehind = 0;  // the line of the latest earlier event it is earlier than
  Instant behindTime;           // that event's time
  int64_t replaces = 0;         // the line it supersedes at the same instant; 0: none
};

// One undo event and what it did; its views point into the TimeOrder.
struct Undo {
  int64_t line = 0;           // the undo event's line
  Instant at;                 // its time
  int64_t takesBack = 0;      // the line taken back; 0: none, nothing else is set
  std::string_view takenTag;  // that line's name
  Instant takenAt;            // and its time
  std::string_view resumed;   // the tag that ran before it; empty: nothing
  int64_t resume = 0;         // the line that resumes that tag; 0: none came
};

class TimeOrder {
 public:
  // Makes room for about this many events at once (the file's size over a short line's).
  void reserve(std::size_t events) { events_.reserve(events); }
  // Keeps an event of the file (in file order).
  void add(int64_t line, const Event& e);

  // Sorts the events kept. now: events after it are in the future and do not make a later
  // event back-dated (that is the future event's finding). Call once, after the last add.
  void sort(const Instant& now);

  // Hands each event that is not superseded to onEvent, and each superseded one to
  // onSuperseded, in time order; neither gets a line taken back, an undo event or its resume.
  // The Event lives for the call only.
  using EventFunction = std::function<void(int64_t line, const Event& e)>;
  void forEachEvent(const EventFunction& onEvent, const EventFunction& onSuperseded) const;

  // Hands each correction to onCorrection, in time order; its views point into this object.
  void forEachCorrection(const std::function<void(const Correction& c)>& onCorrection) const;

  // Hands each undo event to onUndo, in file order; its views point into this object.
  void forEachUndo(const std::function<void(const Undo& u)>& onUndo) const;

 private:
  struct Kept {
    int64_t unixSeconds;
    int32_t nanos;
    int32_t offsetSeconds;
    int64_t line;
    uint32_t name;  // index into names_
    bool local;
    bool superseded;
  };

  Instant instantOf(const Kept& k) const;
  uint32_t intern(std::string_view name);
  // Works out the undo events and drops the lines that credit nothing.
  void resolveUndos();

  std::vector<Kept> events_;  // file order until sort(), time order after
  std::vector<std::string> names_;
  std::unordered_map<std::string, uint32_t> nameIndex_;
  std::vector<UndoOutcome> undos_;
  // The back-dated events by line: the line and time of the latest earlier line (not in the
  // future) that each is earlier than.
  std::unordered_map<int64_t, std::pair<int64_t, Instant>> backdated_;
};

}  // namespace lomvar::report
