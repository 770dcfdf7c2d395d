// The totals behind a report: credited seconds (real and rounded) per tag and period, filled from
// the replay's intervals or from a service's state table, under one day rule, range and tag
// filter. A tag is kept at the setup's depth (tag_levels.h): at depth 2, client:acme:web and
// client:acme:api add up as client:acme. The report model (sheet.h) is built from them.
// Periods are named by their first day (a day, the week's first day, the month's first day, or
// 0 for the whole range). Sums wrap like the service's 64-bit totals. Not thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/calendar.h"
#include "report/crediting.h"
#include "report/file_source.h"
#include "report/range.h"
#include "report/rounding.h"
#include "report/tag_filter.h"

namespace lomvar::report {

enum class Period { day, week, month, whole };

struct Cell {
  int64_t seconds = 0;  // as credited
  int64_t rounded = 0;  // each interval rounded first (equals seconds without rounding)
  bool credited = false;

  void add(int64_t s, int64_t r);
};

struct TotalsSetup {
  Period period = Period::day;
  WeekStart weekStart = WeekStart::monday;
  DateRange range;
  DayRule rule;
  TagFilter filter;
  Rounding rounding;
  std::size_t depth = 0;  // levels of a tag kept; 0: all
};

class Totals : public ReplaySink {
 public:
  explicit Totals(TotalsSetup setup);

  // Credits an interval of the replay under the day rule.
  void interval(const Interval& interval) override;
  // Credits seconds to tag on day (rounded as one interval), when the range and filter let it.
  void addDay(std::string_view tag, Day day, int64_t seconds);
  // Credits a whole state table (days read from their keys); false when a key is not a day key.
  bool addStateTable(const StateTable& table);

  // Orders the tags by name; call once filling is done, before reading. Filling may go on
  // after it (then call it again).
  void finish();

  const TotalsSetup& setup() const { return setup_; }
  // Shown tags (at the depth) in byte order, and the total of them all over the range.
  const std::vector<std::string>& tags() const { return tags_; }
  Cell grandTotal() const;
  // Periods with a credited cell, first day to the cells by tag index (shorter vectors: the
  // tags beyond are empty).
  const std::map<Day, std::vector<Cell>>& periods() const { return periods_; }
  // Days with more than zero seconds in all.
  int64_t daysWithTime() const;
  // The first day of the period that holds day.
  Day periodOf(Day day) const;

 private:
  int tagIndex(std::string_view tag);  // -1: filtered out

  TotalsSetup setup_;
  std::vector<std::string> tags_;               // at the depth
  std::unordered_map<std::string, int> index_;  // each tag as credited to its index in tags_
  std::unordered_map<std::string, int> shown_;  // each of tags_ to its index
  std::string lastTag_;
  int lastIndex_ = -1;
  std::map<Day, std::vector<Cell>> periods_;
  std::map<Day, int64_t> dayTotals_;
  Day lastDay_ = 0;
  std::vector<Cell>* lastCells_ = nullptr;  // map nodes stay where they are
  int64_t* lastDayTotal_ = nullptr;
  bool sorted_ = true;
};

}  // namespace lomvar::report
