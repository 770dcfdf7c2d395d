/*
 * Turns finished totals into the columns, rows and shares of a Sheet. buildSheet first settles the
 * columns as a list of first days, and stops there if they would be too many. One pass over the
 * totals then fills a row per tag, whose cells share their index with that list. Rows are sorted,
 * grouped or made into a tree before the grand total is added up, because shares and bars are
 * measured over the final rows. The running activity comes last, as a note and a column index.
 */
#include "report/sheet.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "report/tag_tree.h"

namespace lomvar::report {
namespace {

// A week step stays on week starts only if p is one already, so everyPeriod begins at a
// periodStart.
Day nextPeriod(Day p, Period period) {
  switch (period) {
    case Period::week:
      return p + 7;
    case Period::month:
      return nextMonthStart(p);
    default:
      return p + 1;
  }
}

}  // namespace

std::string columnName(Day first, Period period, WeekStart start) {
  switch (period) {
    case Period::week:
      // ISO weeks begin on Monday, so a week counted from Sunday goes by its first day instead.
      return start == WeekStart::monday ? isoWeekName(first) : "from " + isoDate(first);
    case Period::month:
      return monthName(first);
    default:
      return isoDate(first);
  }
}

namespace {

const char* periodsWord(Period period) {
  switch (period) {
    case Period::week:
      return "weeks";
    case Period::month:
      return "months";
    default:
      return "days";
  }
}

// The early return also avoids a division by zero. 2700 of 13920 seconds is 19.397 percent and
// reads "19.4%".
std::string shareOf(int64_t value, int64_t total) {
  if (total <= 0) return "";
  return fmt::format("{:.1f}%", static_cast<double>(value) * 100.0 / static_cast<double>(total));
}

// Skipping an uncredited cell leaves the sum as it was, so "nothing credited" stays distinct from
// a credited zero.
void addCell(Cell& to, const Cell& c) {
  if (c.credited) to.add(c.seconds, c.rounded);
}

// The first days of the columns, or why there would be too many.
struct Columns {
  std::vector<Day> firsts;
  std::string refusal;
};

std::string tooWide(Day from, Day to, Day first, Period period) {
  // Days are counted by subtraction, both ends included. For weeks and months everyPeriod stopped
  // counting one past the limit, so only "more than 400" is known.
  const std::string number =
      period == Period::day
          ? fmt::format("{} days", to - first + 1)
          : std::string("more than ") + std::to_string(kMaxColumns) + " " + periodsWord(period);
  const char* instead = period == Period::day    ? "weeks or months, or --from and --to"
                        : period == Period::week ? "months, or --from and --to"
                                                 : "--from and --to";
  return fmt::format(
      "a timesheet of {} ({} to {}) is too wide: at most {} columns. Use {} for a shorter range; "
      "if the history is not that long, check points at an event with a mistyped year",
      number, isoDate(from), isoDate(to), kMaxColumns, instead);
}

// Each period of the range (every one, for a timesheet), from the range's first day, or the
// first credited one where the range starts with the events.
Columns everyPeriod(const Totals& totals, const SheetShape& shape) {
  const TotalsSetup& setup = totals.setup();
  const auto& periods = totals.periods();
  // Must come first: with range.all both ends are read from periods, which has no first or last
  // element when empty.
  if (periods.empty() && setup.range.all) return {};
  const Day from = !setup.range.openStart() ? setup.range.from
                   : periods.empty()        ? setup.range.to
                                            : periods.begin()->first;
  const Day to = setup.range.all ? periods.rbegin()->first : setup.range.to;
  // May lie before from: weekly columns for a range from Tuesday 2026-12-01 begin on Monday
  // 2026-11-30.
  const Day first = periodStart(from, shape.period, setup.weekStart);
  // Counted before anything is made, so that a mistyped year costs nothing.
  int64_t count = 0;
  // Ends at a count of 401 at the latest, however long the range is.
  for (Day p = first; p <= to && count <= static_cast<int64_t>(kMaxColumns);
       p = nextPeriod(p, shape.period)) {
    ++count;
  }
  if (count > static_cast<int64_t>(kMaxColumns))
    return {{}, tooWide(from, to, first, shape.period)};
  Columns out;
  for (Day p = first; p <= to; p = nextPeriod(p, shape.period)) out.firsts.push_back(p);
  return out;
}

Columns columnsOf(const Totals& totals, const SheetShape& shape) {
  switch (shape.columns) {
    case SheetShape::Columns::everyPeriod:
      return everyPeriod(totals, shape);
    case SheetShape::Columns::creditedPeriods: {
      Columns out;
      for (const auto& [p, cells] : totals.periods()) {
        const Day first = periodStart(p, shape.period, totals.setup().weekStart);
        // Periods of one column have to come one after the other, as comparing with the last entry
        // alone drops the repeats: seven days of one week give one column.
        if (out.firsts.empty() || out.firsts.back() != first) out.firsts.push_back(first);
      }
      return out;
    }
    default:
      return {};
  }
}

// One pass over the credited cells: each credited tag's row, its cells and total, by tag.
std::vector<SheetRow> tagRows(const Totals& totals, const SheetShape& shape,
                              const std::vector<Day>& firsts) {
  const WeekStart start = totals.setup().weekStart;
  std::unordered_map<Day, std::size_t> columnOf;
  for (std::size_t c = 0; c < firsts.size(); ++c) columnOf.emplace(firsts[c], c);
  const auto& tags = totals.tags();
  // Index t stands for the same tag in tags, byTag and each period's cells.
  std::vector<SheetRow> byTag(tags.size());
  for (std::size_t t = 0; t < tags.size(); ++t) {
    byTag[t].tag = tags[t];
    byTag[t].cells.resize(firsts.size());
  }
  for (const auto& [p, cells] : totals.periods()) {
    std::optional<std::size_t> column;
    if (!firsts.empty()) {
      const auto it = columnOf.find(periodStart(p, shape.period, start));
      if (it != columnOf.end()) column = it->second;
    }
    for (std::size_t t = 0; t < cells.size(); ++t) {
      if (!cells[t].credited) continue;
      // The total grows even when the period has no column, which is how a summary, with no
      // columns at all, gets its figures.
      addCell(byTag[t].total, cells[t]);
      if (column) addCell(byTag[t].cells[*column], cells[t]);
    }
  }
  std::vector<SheetRow> rows;
  for (SheetRow& row : byTag) {
    // Tests credited, not the seconds, so a tag whose credits cancel out to zero keeps its row.
    if (row.total.credited) rows.push_back(std::move(row));
  }
  return rows;
}

// The rows beyond max (by total, largest first) as one row, "other".
void groupOther(std::vector<SheetRow>& rows, std::size_t max, std::size_t columns) {
  // Needs more than max rows, already sorted by total. With five rows and a max of three, the last
  // two are added up here and cut off afterwards, leaving four rows with other.tags at 2.
  SheetRow other;
  other.tag = "other";
  other.other = true;
  other.tags = 0;
  other.cells.resize(columns);
  for (std::size_t r = max; r < rows.size(); ++r) {
    addCell(other.total, rows[r].total);
    for (std::size_t c = 0; c < columns; ++c) addCell(other.cells[c], rows[r].cells[c]);
    ++other.tags;
  }
  rows.resize(max);
  rows.push_back(std::move(other));
}

// The rows in the shape's order: a tree, or largest first, or by tag as they come.
void orderRows(std::vector<SheetRow>& rows, const SheetShape& shape, std::size_t columns) {
  if (shape.tree) {
    // A tree ignores maxRows; no row is grouped.
    rows = tagTree(std::move(rows), shape.byTotal);
    return;
  }
  // Too many rows force the sort even without byTotal, so that the smallest are the ones grouped.
  // Being stable, it leaves equal totals in the order they came.
  if (shape.byTotal || rows.size() > shape.maxRows) {
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
      return a.total.seconds > b.total.seconds;
    });
  }
  if (rows.size() > shape.maxRows) groupOther(rows, shape.maxRows, columns);
}

// The total row of the tags (a subtotal adds up rows that are counted already), each row's
// share of it and its bar against the largest top-level row.
void addTotals(Sheet& sheet, std::size_t columns) {
  SheetRow& total = sheet.total;
  total.tag = "total";
  total.tags = 0;
  total.cells.resize(columns);
  int64_t largest = 0;
  for (const SheetRow& row : sheet.rows) {
    // Comes before the subtotal check because a top-level subtotal counts as a bar's measure.
    // "other" does not count, and can therefore exceed largest.
    if (!row.other && row.level == 0) largest = std::max(largest, row.total.seconds);
    if (row.subtotal) continue;
    addCell(total.total, row.total);
    for (std::size_t c = 0; c < columns; ++c) addCell(total.cells[c], row.cells[c]);
    total.tags += row.tags;
  }
  // A second pass, as shares need the complete total.
  for (SheetRow& row : sheet.rows) {
    row.share = shareOf(row.total.seconds, total.total.seconds);
    row.ofLargest =
        largest > 0 && row.total.seconds > 0
            ? std::min(1.0, static_cast<double>(row.total.seconds) / static_cast<double>(largest))
            : 0;
  }
}

}  // namespace

Day periodStart(Day day, Period period, WeekStart start) {
  switch (period) {
    case Period::week:
      return weekStartOf(day, start);
    case Period::month:
      return monthStartOf(day);
    case Period::whole:
      return 0;
    default:
      return day;
  }
}

SheetResult buildSheet(const Totals& totals, const ReportContext& context, const std::string& title,
                       const SheetShape& shape) {
  const TotalsSetup& setup = totals.setup();
  Columns columns = columnsOf(totals, shape);
  if (!columns.refusal.empty()) return {std::nullopt, std::move(columns.refusal)};
  const std::vector<Day>& firsts = columns.firsts;
  Sheet sheet;
  sheet.heading = heading(context, title);
  sheet.period = shape.columns == SheetShape::Columns::none ? Period::whole : shape.period;
  sheet.weekStart = setup.weekStart;
  sheet.rounding = setup.rounding.active();
  for (Day first : firsts) {
    const bool weekend =
        shape.period == Period::day && (weekdayOf(first) == 0 || weekdayOf(first) == 6);
    sheet.columns.push_back({first, columnName(first, shape.period, setup.weekStart), weekend});
  }
  sheet.rows = tagRows(totals, shape, firsts);
  orderRows(sheet.rows, shape, firsts.size());
  addTotals(sheet, firsts.size());
  sheet.daysWithTime = totals.daysWithTime();
  // Whole seconds, the fraction dropped: 13920 over 3 days is 4640.
  sheet.averagePerDay = sheet.daysWithTime > 0 ? sheet.total.total.seconds / sheet.daysWithTime : 0;
  if (std::string note = runningNote(context); !note.empty()) {
    sheet.runningNote = std::move(note);
    // The start goes through the same credit rule and period rounding as the columns, or it would
    // not match an entry of firsts. Reading running here relies on a note existing only when an
    // activity runs.
    const Day day = periodStart(creditDay(context.facts.running->eventTimestamp, setup.rule),
                                shape.period, setup.weekStart);
    const auto it = std::find(firsts.begin(), firsts.end(), day);
    // Stays unset when that day is outside the columns, as in a summary.
    if (it != firsts.end()) sheet.runningColumn = static_cast<std::size_t>(it - firsts.begin());
  }
  return {std::move(sheet), ""};
}

}  // namespace lomvar::report
