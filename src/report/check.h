// The check command: what silently spoils totals in an event log, each finding with its line:
// intervals longer than a limit (probably a forgotten stop), events out of order (negative
// intervals), events in the future, names that the replay reads differently from what was sent
// (holding
// ";"), tags that differ only in case or blanks, intervals across a clock change, time credited
// to "Nothing", the service's closing event (the time it was down), a tag replaced by another
// event at the same instant (its 0-second leftover shows as a 0:00 row) and a year far from the
// events around it (a mistyped year). Only the events whose day lies in the range (and whose
// tag passes the filter) are looked at and counted. In time order, a back-dated event or one that
// supersedes another at the same instant is listed as a correction, with what it changed, and
// each undo event as an undo, with the line it takes back; neither is a finding, but an undo
// event that finds nothing to take back is one. Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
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

struct CheckSetup {
  int64_t longSeconds = 12 * 3600;
  Instant now;
  DateRange range;
  DayRule rule;
  TagFilter filter;
  const date::time_zone* zone = nullptr;  // where clock changes are looked for besides offsets
};

class Checker : public ReplaySink {
 public:
  explicit Checker(CheckSetup setup);

  void interval(const Interval& interval) override;
  void event(int64_t line, const Event& e) override;
  // An event superseded at the same instant is looked at like any other.
  void superseded(int64_t line, const Event& e) override { event(line, e); }
  void correction(const Correction& c) override;
  void undo(const Undo& u) override;
  // Adds a finding for each line of the file at path whose name holds ";" (read apart from the
  // replay, which cuts such a name).
  void scanSemicolons(const std::string& path, int64_t lastLine);
  // The findings by line (the similar-tags ones and the corrections included); call once, at
  // the end.
  std::vector<Finding> findings();
  // The events looked at: those in the range that pass the filter.
  int64_t events() const { return events_; }

 private:
  struct Seen {
    int64_t line = 0;
    int64_t year = 0;
    std::string name;
    Instant at;
  };

  bool shown(std::string_view tag, const Instant& at) const;
  // The year finding for middle, the event between before and after (either may be missing).
  void checkYear(const Seen* before, const Seen& middle, const Seen* after);

  CheckSetup setup_;
  std::vector<Finding> findings_;
  // Each tag's spellings by their normal form (case and blanks folded), with the first line.
  std::map<std::string, std::map<std::string, int64_t>> spellings_;
  int64_t events_ = 0;
  std::optional<Seen> older_, previous_;  // the last two events looked at
};

// The findings as text lines, "line 12: long: ..." and a closing count (of the corrections and
// undos apart).
std::string findingsText(const std::vector<Finding>& findings, int64_t events);

// Whether any of findings is a finding proper, not a correction or an undo.
bool anyFinding(const std::vector<Finding>& findings);

}  // namespace lomvar::report
