// Which lines of an event log its undo events take back, for crediting in time order
// (time_order.h gives the rule in words). An undo event at instant T takes back the latest line
// before it (in the file) at exactly T that is neither taken back yet nor part of an undo; the
// resumed tag is the name of the latest line before the undo event that is not taken back nor part
// of an undo, by time and then by line, that comes before the taken-back line in time order (the
// empty name when there is none); the first later line at T of that name is the undo's resume.
// Undos are worked out in file order, so that each sees the lines taken back by the undos before
// it, and none after it.
//
// Fed the lines in file order twice: note() each line, then, when any() says that undo events
// were seen, place() each line again; then resolve(). It keeps the lines at the undo events'
// instants and a few words per undo event, not the other lines. Not thread-safe.
#pragma once

#include <compare>
#include <cstdint>
#include <vector>

#include "time/instant.h"

namespace lomvar::report {

// An instant on the time line, whatever offset it was written in.
struct Moment {
  int64_t seconds = 0;
  int32_t nanos = 0;
  auto operator<=>(const Moment&) const = default;
};
inline Moment momentOf(const Instant& t) { return {t.unixSeconds, t.nanos}; }

// One undo event as worked out. Names are the caller's name numbers.
struct UndoOutcome {
  int64_t line = 0;       // the undo event's line
  Instant at;             // its time
  int64_t takesBack = 0;  // the line taken back; 0: none (then nothing else is set)
  Instant takenAt;        // that line's time as written
  uint32_t takenName = 0;
  uint32_t resumed = 0;  // the resumed tag
  int64_t resume = 0;    // the line that resumes it; 0: none came
};

class UndoRule {
 public:
  // First pass: a line of the file, in file order; isUndo: its name is the undo event's.
  void note(int64_t line, const Instant& at, bool isUndo);
  // Whether an undo event was noted: only then the second pass is needed.
  bool any() const { return !markers_.empty(); }
  // Second pass: the same lines again, in file order, with their names.
  void place(int64_t line, const Instant& at, uint32_t name, bool isUndo);
  // Works the undos out, in file order; emptyName is the number of the empty name (the tag
  // resumed when nothing ran before). Call once, after the second pass.
  void resolve(uint32_t emptyName);

  // The undo events in file order, once resolved.
  const std::vector<UndoOutcome>& undos() const { return undos_; }
  // The lines that credit nothing, in increasing order: the lines taken back, the undo events
  // and their resumes.
  const std::vector<int64_t>& deadLines() const { return dead_; }

 private:
  struct Marker {
    int64_t line;
    Moment at;
  };
  // The latest line outside the undos' instants, by time and then line.
  struct Candidate {
    Moment at;
    int64_t line = 0;  // 0: none
    uint32_t name = 0;
    // None comes before every line.
    bool operator<(const Candidate& o) const {
      if (line == 0 || o.line == 0) return o.line != 0 && line == 0;
      return at != o.at ? at < o.at : line < o.line;
    }
  };
  enum class State : uint8_t { live, takenBack, undo, resume };
  struct Member {
    int64_t line;
    Instant at;
    Moment moment;
    uint32_t name;
    State state;
  };

  void startPlacing();
  // The outcome of marker k: the line it takes back (marked so) and the resume it makes void.
  UndoOutcome resolveMarker(std::size_t k, uint32_t emptyName);
  // What ran before the line it takes back (at taken, among the members from first at its
  // instant): the name that resumes.
  uint32_t resumedName(std::size_t k, std::size_t first, std::size_t taken,
                       uint32_t emptyName) const;

  std::vector<Marker> markers_;  // file order
  bool placing_ = false;
  std::vector<Moment> byTime_;     // the markers' instants in time order, one per marker
  std::vector<std::size_t> rank_;  // marker (file order) -> its place in byTime_
  std::vector<Candidate> tree_;    // a Fenwick tree of maxima over byTime_
  std::vector<Candidate> before_;  // per marker: the latest other line before it
  std::size_t nextMarker_ = 0;
  std::vector<Member> members_;  // the lines at the markers' instants
  std::vector<UndoOutcome> undos_;
  std::vector<int64_t> dead_;
};

}  // namespace lomvar::report
