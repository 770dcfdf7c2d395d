// The check command: what silently spoils totals in an event log, each finding with its line:
// intervals longer than a limit (probably a forgotten stop), events out of order (negative
// intervals), events in the future, names that the replay reads differently from what was sent
// (holding ";"), tags that differ only in case or blanks, intervals across a clock change, time
// credited to "Nothing", the service's closing event (the time it was down), a tag replaced by
// another event at the same instant (its 0-second leftover shows as a 0:00 row) and a year far from
// the events around it (a mistyped year). Only the events whose day lies in the range (and whose
// tag passes the filter) are looked at and counted. In time order, a back-dated event or one that
// supersedes another at the same instant is listed as a correction, with what it changed, and
// each undo event as an undo, with the line it takes back; neither is a finding, but an undo
// event that finds nothing to take back is one. Not thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/crediting.h"
#include "report/file_source.h"
#include "report/range.h"
#include "report/tag_filter.h"

namespace lomvar::report {

struct Finding {
  int64_t line = 0;
  std::string kind;  // "long", "order", "future", "semicolon", "similar", "clock-change",
                     // "nothing", "replaced", "year", "lone-undo"; "correction" and "undo" (no
                     // findings)
  std::string text;
};

// Whether f is a finding proper, not a correction or an undo.
bool isFinding(const Finding& f);

// What a check looked at and found, for its closing line.
struct CheckCounts {
  int64_t events = 0;  // the events looked at: those in the range that pass the filter
  std::size_t findings = 0, corrections = 0, undos = 0;

  void count(const Finding& f);
};

struct CheckSetup {
  int64_t longSeconds = 12 * 3600;
  Instant now;
  DateRange range;
  DayRule rule;
  TagFilter filter;
  const date::time_zone* zone = nullptr;  // where clock changes are looked for besides offsets
};

// Fed by a replay (file order or time order), hands each finding on in the order the events
// are credited in: by line in file order, by time in time order, each event's findings together;
// the similar tags, which need every event, come last. A finding is held only until no earlier
// one can come (an event's findings are complete once the event after it is seen), so that what
// is held stays small however long the file.
class Checker : public ReplaySink {
 public:
  using FindingFunction = std::function<void(const Finding& f)>;
  // onFinding gets each finding once its place is known; without it, they are kept for
  // findings().
  explicit Checker(CheckSetup setup, FindingFunction onFinding = {});

  void interval(const Interval& interval) override;
  void event(int64_t line, const Event& e) override;
  // An event superseded at the same instant is looked at like any other.
  void superseded(int64_t line, const Event& e) override;
  void correction(const Correction& c) override;
  void undo(const Undo& u) override;
  // The raw lines, read before the events: a name holding ";" is a finding (the replay cuts it).
  bool wantsRawLines() const override { return true; }
  void rawLine(int64_t line, std::string_view text) override;

  // Hands on what is held and the similar tags; call once, after the replay.
  void finish();
  // Without onFinding: finish(), then every finding in order.
  std::vector<Finding> findings();
  const CheckCounts& counts() const { return counts_; }
  int64_t events() const { return counts_.events; }

 private:
  struct Seen {
    int64_t line = 0;
    int64_t year = 0;
    std::string name;
    Instant at;
    int64_t position = 0;
  };
  // A finding on its way out: its event's place in the replay, then the order it came in.
  struct Held {
    int64_t position;
    uint64_t sequence;
    Finding finding;
  };

  bool shown(std::string_view tag, const Instant& at) const;
  void lookedAt(int64_t line, const Event& e);
  // The year finding for middle, the event between before and after (either may be missing).
  void checkYear(const Seen* before, const Seen& middle, const Seen* after);
  void add(int64_t position, Finding f);
  // Hands on the held findings of places before limit.
  void release(int64_t limit);

  CheckSetup setup_;
  FindingFunction onFinding_;
  std::vector<Finding> kept_;  // without onFinding
  std::vector<Held> held_;     // by position, then sequence
  uint64_t sequence_ = 0;
  CheckCounts counts_;
  // Each tag's spellings by their normal form (case and blanks folded), with the first line.
  std::map<std::string, std::map<std::string, int64_t>> spellings_;
  // Names that hold ";", by line, until their event comes: the name as written, and its time.
  std::map<int64_t, std::string> semicolons_;
  int64_t position_ = 0;                  // of the last event handed in
  int64_t lastCredited_ = 0;              // of the last event that is no superseded one
  std::optional<Seen> older_, previous_;  // the last two events looked at
  bool finished_ = false;
};

// A finding as a line of text: "line 12: long: ...".
std::string findingLine(const Finding& f);
// The closing line: "3 findings in 25 events; 6 corrections, 1 undo."
std::string closingLine(const CheckCounts& counts);
// The findings as text lines and the closing line.
std::string findingsText(const std::vector<Finding>& findings, int64_t events);

// Whether any of findings is a finding proper, not a correction or an undo.
bool anyFinding(const std::vector<Finding>& findings);

}  // namespace lomvar::report
