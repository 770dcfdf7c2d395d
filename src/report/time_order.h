// The event log's events in the order of their times, for reports that take a back-dated event as
// a correction: "from that time on, I did X". The events are ordered by their instants, stable,
// so that of events at the same instant the later line comes last and wins: the ones before it
// are superseded and credit nothing. The events left are then credited one after the other by
// the same crediting rule as in file order.
//
// A correction is an event sent after a line with a later time (back-dated; that line may be one
// that an undo takes back), or one that supersedes another at the same instant. What it changed
// is the span from its time to the next event in time order: credited to its tag instead of the
// tag that ran there before.
//
// Memory grows with the tags and the events out of place, not with the lines. Read in file
// order, a line is in place when its time is not before the latest time so far (leaving out
// events in the future, which make no later event back-dated) and it is not in the future
// itself: those lines come in time order already and are read again from the file in the last
// pass. Only the others, the back-dated and future ones, are kept, in 24 bytes each, with their
// names kept once each; the last pass merges the two. A source that cannot be read again (a
// pipe) has every event kept. The passes:
//
//   note() each line;  place() each line again when needsUndoPass();  prepare();
//   replay() each line again when rereads();  finish().
//
// Each event is handed on in time order with one event's delay (its successor tells whether it
// is superseded, and where its correction ends); each correction right after its event, and each
// undo once the events before its instant are handed on.
//
// For a history in memory (the client's, of a file and its queue), rereads is false: note() each
// event in file order, prepare(), then forEachEvent(), forEachCorrection() and forEachUndo() as
// often as wanted. Not thread-safe; one object per replay.
#pragma once

#include <cstdint>
#include <deque>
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

// One undo event and what it did; its views live for the call that hands it on.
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
  using EventFunction = std::function<void(int64_t line, const Event& e)>;
  // Where the events go, in time order. The Event and the views live for the call only.
  struct Handlers {
    EventFunction onEvent;       // an event that is not superseded
    EventFunction onSuperseded;  // one that a later line at the same instant supersedes
    std::function<void(const Correction& c)> onCorrection;
    std::function<void(const Undo& u)> onUndo;
  };

  // now: events after it are in the future and make no later event back-dated (that is the
  // future event's finding). rereads: the source can be read again (else every event is kept).
  TimeOrder(const Instant& now, bool rereads);

  // Hands each event that is not superseded to onEvent, and each superseded one to
  // onSuperseded, in time order; neither gets a line taken back, an undo event or its resume.
  // The Event lives for the call only.
  void forEachEvent(const EventFunction& onEvent, const EventFunction& onSuperseded) const;
  // Each correction, in time order; its views live for the call only.
  void forEachCorrection(const std::function<void(const Correction& c)>& onCorrection) const;
  // Each undo event, in file order; its views live for the call only.
  void forEachUndo(const std::function<void(const Undo& u)>& onUndo) const;

  // First pass: each line of the file, in file order.
  void note(int64_t line, const Event& e);
  // Whether the lines are to be read once more, with place(), before prepare(): undo events
  // were seen and the events are not all kept.
  bool needsUndoPass() const { return rereads_ && undoRule_.any(); }
  void place(int64_t line, const Event& e);
  // Works out the undos and orders the events kept; call once, after the passes above.
  void prepare();
  // Whether the lines are to be read once more, with replay(), before finish().
  bool rereads() const { return rereads_; }
  // Last pass: each line again, in file order; the events go to handlers in time order.
  void replay(int64_t line, const Event& e, const Handlers& handlers);
  // Hands on what is left; call once, at the end.
  void finish(const Handlers& handlers);
  // Why a later pass saw other events than the first (the file changed between them); "" when
  // they were the same.
  const std::string& differs() const { return differs_; }

  // A kept event's line number did not fit in 32 bits (a file of more than 4,294,967,295
  // lines): the order cannot be worked out.
  bool tooManyLines() const { return tooManyLines_; }

 private:
  // An event out of place, packed: seconds since the epoch (40 bits), the offset in minutes (14)
  // and whether it follows the local zone (1) in one word; then nanos, the name's number, the
  // line and the latest earlier line it is back-dated behind (an index into behind_).
  struct Kept {
    int64_t word;
    uint32_t nanos;
    uint32_t name;
    uint32_t line;
    uint32_t behind;

    int64_t seconds() const { return word >> 24; }
    Moment moment() const { return {seconds(), static_cast<int32_t>(nanos)}; }
  };
  static_assert(sizeof(Kept) == 24);
  // A line that back-dated events are behind: its time packed as in Kept.
  struct Behind {
    int64_t word;
    uint32_t nanos;
    uint32_t line;
  };
  static_assert(sizeof(Behind) == 16);
  // An event on its way out, with what its correction needs.
  struct Entry {
    Event e;
    int64_t line = 0;
    Moment moment;
    int64_t behindLine = 0;  // 0: not back-dated
    Instant behindTime;
  };

  uint32_t intern(const std::string& name);
  static int64_t packWord(const Instant& t);
  static Instant unpackInstant(int64_t word, uint32_t nanos);
  Kept pack(int64_t line, const Event& e, uint32_t behind);
  Event unpack(const Kept& k) const;
  // Where a line stands by the rule above: true when it is out of place; updates the latest time.
  bool outOfPlace(const Instant& at, int64_t line);
  void hash(uint64_t& h, int64_t line, const Event& e) const;
  void resolveUndos();
  // Where one run of handing on stands.
  struct Merge {
    std::size_t nextKept = 0, nextDead = 0, nextUndo = 0;
    std::optional<Entry> pending;  // handed on once its successor is known
    std::string previousName;      // the event handed on before pending
    int64_t previousLine = 0;
    bool previousSuperseded = false;
    bool anyPrevious = false;
  };
  void emitKeptBefore(Merge& merge, const Moment& m, int64_t line, const Handlers& handlers) const;
  void emit(Merge& merge, Entry entry, const Handlers& handlers) const;
  void passOn(Merge& merge, const Entry* next, const Handlers& handlers) const;
  void emitUndosBefore(Merge& merge, const Entry* next, const Handlers& handlers) const;
  Undo undoOf(const UndoOutcome& o) const;
  // Hands on every event kept (the plain form).
  void handAll(const Handlers& handlers) const;

  Instant now_;
  bool rereads_;
  // File order until prepare(), time order after. A deque: no copy of them all as it grows.
  std::deque<Kept> kept_;
  std::deque<Behind> behind_;
  std::unordered_map<std::string, uint32_t> nameIndex_;
  std::vector<const std::string*> names_;  // the keys of nameIndex_, by number
  UndoRule undoRule_;
  std::vector<UndoOutcome> undos_;  // in time order of the undo events
  // The latest time so far that is not in the future, and its line (0: none yet).
  Moment latest_;
  int64_t latestLine_ = 0;
  Instant latestAt_;
  uint64_t noteHash_ = 0, replayHash_ = 0;
  int64_t noted_ = 0, replayed_ = 0;
  std::string differs_;
  Merge merge_;  // of the last pass
  bool tooManyLines_ = false;
};

}  // namespace lomvar::report
