// The range of days a report covers, from its name on the command line ("last-week", "2026-W51",
// "2026-12", "2026-12-19", "all", or --from/--to) and today's date. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "report/calendar.h"

namespace lomvar::report {

struct DateRange {
  Day from = 0;       // first day, inclusive
  Day to = 0;         // last day, inclusive
  bool all = false;   // every day there is (from and to then say nothing)
  std::string label;  // how it was asked for: "this-week", "2026-12", "2026-12-01 to 2026-12-19"
  bool fromFirst = false;  // from the first event on, up to `to` (from is then the earliest day)

  bool holds(Day day) const { return all || (day >= from && day <= to); }
  // Whether the range begins where the events begin (all, or up to a day) rather than on a day.
  bool openStart() const { return all || fromFirst; }
};

struct RangeResult {
  std::optional<DateRange> range;
  std::string error;  // set when range is not: what was wrong
};

// The range named by name (empty: this week), or by from/to when either is given (then name
// must be empty): from alone runs to today, to alone from the first event. today is the current
// date where the report is read.
RangeResult resolveRange(std::string_view name, std::string_view from, std::string_view to,
                         Day today, WeekStart weekStart);

}  // namespace lomvar::report
