// The report model: one report as rows and columns of figures, built once from the totals, that
// every format renders (the text tables, the HTML page, CSV, TSV and JSON) without working out
// anything of its own. A row is a tag (or the grand total, or the chart's "other" for the tags
// beyond a limit) with a cell per column, its total over the range, its share of the grand total
// and its size against the largest row; a column is a period. As a tree (tag_tree.h) the rows
// also hold a subtotal for each level above the tags, each before the rows it adds up. A sheet
// also holds the heading, the days with time and their average, and the notes that go after the
// table. Plain value; buildSheet is pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/context.h"
#include "report/totals.h"

namespace lomvar::report {

// The widest timesheet made: a wider one (a mistyped year makes thousands of days) is refused.
inline constexpr std::size_t kMaxColumns = 400;

struct SheetColumn {
  Day first = 0;         // the period's first day
  std::string name;      // "2026-12-19", "2026-W51" (or "from 2026-12-13"), "2026-12"
  bool weekend = false;  // a day column on a Saturday or Sunday
};

struct SheetRow {
  std::string tag;          // "total" for the total row, "other" for the grouped one
  std::vector<Cell> cells;  // one per column
  Cell total;               // over the whole range
  std::string share;        // of the grand total, like "74.1%"; "" when that is not above zero
  double ofLargest = 0;     // total against the largest top-level row's, 0 to 1 (bars)
  std::size_t tags = 1;     // the tags it holds: more than one for "other" and a subtotal
  bool other = false;
  // In a tree: how far the row is indented (0 for a top level), what it shows there (its last
  // level, or "(acme itself)" for a tag's own time beside the tags under it), and whether it is
  // the subtotal of the rows after it that are indented further. Flat rows show their tag.
  std::size_t level = 0;
  std::string name;
  bool subtotal = false;

  const std::string& shown() const { return name.empty() ? tag : name; }
};

struct Sheet {
  std::string heading;  // the title line: what, which range, which options
  Period period = Period::day;
  WeekStart weekStart = WeekStart::monday;
  bool rounding = false;             // cells and totals carry rounded seconds beside the real ones
  std::vector<SheetColumn> columns;  // none for a summary
  std::vector<SheetRow> rows;        // credited tags, in the report's order
  SheetRow total;                    // column sums and the grand total (of the tags alone)
  int64_t daysWithTime = 0;          // days with more than zero seconds in all
  int64_t averagePerDay = 0;         // the grand total over the days with time
  std::optional<std::string> runningNote;    // the running activity, shown apart
  std::optional<std::size_t> runningColumn;  // the column of its day, when shown apart
};

struct SheetShape {
  enum class Columns {
    none,             // totals only (a summary)
    everyPeriod,      // each period of the range, credited or not (a timesheet)
    creditedPeriods,  // the periods with credited cells only (the exports)
  };
  Columns columns = Columns::none;
  Period period = Period::day;     // of the columns; coarser than the totals' periods adds them up
  bool byTotal = false;            // rows largest first; else by tag in byte order
  std::size_t maxRows = SIZE_MAX;  // rows beyond (by total) go into one row, "other"
  bool tree = false;               // a subtotal row per level, the orders above within each
};

// The sheet of totals (finished) under shape, with heading title. A timesheet of more than
// kMaxColumns columns is refused: the reason comes back instead.
struct SheetResult {
  std::optional<Sheet> sheet;
  std::string refusal;
};
SheetResult buildSheet(const Totals& totals, const ReportContext& context, const std::string& title,
                       const SheetShape& shape);

// The first day of the period of kind period that holds day.
Day periodStart(Day day, Period period, WeekStart start);

// The name of the period from first: 2026-W51 (or "from 2026-12-20" for weeks from Sunday),
// 2026-12, or 2026-12-19; a timesheet's column and a balance's week alike.
std::string columnName(Day first, Period period, WeekStart start);

}  // namespace lomvar::report
