#include "report/sheet.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

namespace lomvar::report {
namespace {

int weekday(Day day) { return static_cast<int>(((day + 4) % 7 + 7) % 7); }  // 0 Sunday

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

std::string columnName(Day first, Period period, WeekStart start) {
  switch (period) {
    case Period::week:
      return start == WeekStart::monday ? isoWeekName(first) : "from " + isoDate(first);
    case Period::month:
      return monthName(first);
    default:
      return isoDate(first);
  }
}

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

std::string shareOf(int64_t value, int64_t total) {
  if (total <= 0) return "";
  return fmt::format("{:.1f}%", static_cast<double>(value) * 100.0 / static_cast<double>(total));
}

void addCell(Cell& to, const Cell& c) {
  if (c.credited) to.add(c.seconds, c.rounded);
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
  const auto& periods = totals.periods();
  Sheet sheet;
  sheet.heading = heading(context, title);
  sheet.period = shape.columns == SheetShape::Columns::none ? Period::whole : shape.period;
  sheet.weekStart = setup.weekStart;
  sheet.rounding = setup.rounding.active();

  // The columns, and which column each of the totals' periods adds to.
  std::vector<Day> firsts;
  if (shape.columns == SheetShape::Columns::everyPeriod && (!periods.empty() || !setup.range.all)) {
    const Day from = !setup.range.openStart() ? setup.range.from
                     : periods.empty()        ? setup.range.to
                                              : periods.begin()->first;
    const Day to = setup.range.all ? periods.rbegin()->first : setup.range.to;
    const Day first = periodStart(from, shape.period, setup.weekStart);
    // Counted before anything is made, so that a mistyped year costs nothing.
    int64_t count = 0;
    for (Day p = first; p <= to && count <= static_cast<int64_t>(kMaxColumns);
         p = nextPeriod(p, shape.period)) {
      ++count;
    }
    if (count > static_cast<int64_t>(kMaxColumns)) {
      const std::string number = shape.period == Period::day
                                     ? fmt::format("{} days", to - first + 1)
                                     : std::string("more than ") + std::to_string(kMaxColumns) +
                                           " " + periodsWord(shape.period);
      const char* instead = shape.period == Period::day    ? "weeks or months, or --from and --to"
                            : shape.period == Period::week ? "months, or --from and --to"
                                                           : "--from and --to";
      return {std::nullopt,
              fmt::format("a timesheet of {} ({} to {}) is too wide: at most {} columns. Use {} "
                          "for a shorter range; if the history is not that long, check points at "
                          "an event with a mistyped year",
                          number, isoDate(from), isoDate(to), kMaxColumns, instead)};
    }
    for (Day p = first; p <= to; p = nextPeriod(p, shape.period)) firsts.push_back(p);
  } else if (shape.columns == SheetShape::Columns::creditedPeriods) {
    for (const auto& [p, cells] : periods) {
      const Day first = periodStart(p, shape.period, setup.weekStart);
      if (firsts.empty() || firsts.back() != first) firsts.push_back(first);
    }
  }
  for (Day first : firsts) {
    const bool weekend =
        shape.period == Period::day && (weekday(first) == 0 || weekday(first) == 6);
    sheet.columns.push_back({first, columnName(first, shape.period, setup.weekStart), weekend});
  }
  std::unordered_map<Day, std::size_t> columnOf;
  for (std::size_t c = 0; c < firsts.size(); ++c) columnOf.emplace(firsts[c], c);

  // One pass over the credited cells: each tag's cells and total.
  const auto& tags = totals.tags();
  std::vector<SheetRow> byTag(tags.size());
  for (std::size_t t = 0; t < tags.size(); ++t) {
    byTag[t].tag = tags[t];
    byTag[t].cells.resize(firsts.size());
  }
  for (const auto& [p, cells] : periods) {
    std::optional<std::size_t> column;
    if (!firsts.empty()) {
      const auto it = columnOf.find(periodStart(p, shape.period, setup.weekStart));
      if (it != columnOf.end()) column = it->second;
    }
    for (std::size_t t = 0; t < cells.size(); ++t) {
      if (!cells[t].credited) continue;
      addCell(byTag[t].total, cells[t]);
      if (column) addCell(byTag[t].cells[*column], cells[t]);
    }
  }
  for (SheetRow& row : byTag) {
    if (row.total.credited) sheet.rows.push_back(std::move(row));
  }
  if (shape.byTotal || sheet.rows.size() > shape.maxRows) {
    std::stable_sort(sheet.rows.begin(), sheet.rows.end(), [](const auto& a, const auto& b) {
      return a.total.seconds > b.total.seconds;
    });
  }
  if (sheet.rows.size() > shape.maxRows) {
    SheetRow other;
    other.tag = "other";
    other.other = true;
    other.tags = 0;
    other.cells.resize(firsts.size());
    for (std::size_t r = shape.maxRows; r < sheet.rows.size(); ++r) {
      const SheetRow& row = sheet.rows[r];
      addCell(other.total, row.total);
      for (std::size_t c = 0; c < firsts.size(); ++c) addCell(other.cells[c], row.cells[c]);
      ++other.tags;
    }
    sheet.rows.resize(shape.maxRows);
    sheet.rows.push_back(std::move(other));
  }

  // The total row, the shares and the bars.
  SheetRow& total = sheet.total;
  total.tag = "total";
  total.tags = 0;
  total.cells.resize(firsts.size());
  int64_t largest = 0;
  for (const SheetRow& row : sheet.rows) {
    addCell(total.total, row.total);
    for (std::size_t c = 0; c < firsts.size(); ++c) addCell(total.cells[c], row.cells[c]);
    total.tags += row.tags;
    if (!row.other) largest = std::max(largest, row.total.seconds);
  }
  for (SheetRow& row : sheet.rows) {
    row.share = shareOf(row.total.seconds, total.total.seconds);
    row.ofLargest =
        largest > 0 && row.total.seconds > 0
            ? std::min(1.0, static_cast<double>(row.total.seconds) / static_cast<double>(largest))
            : 0;
  }
  sheet.daysWithTime = totals.daysWithTime();
  sheet.averagePerDay = sheet.daysWithTime > 0 ? total.total.seconds / sheet.daysWithTime : 0;
  if (std::string note = runningNote(context); !note.empty()) {
    sheet.runningNote = std::move(note);
    const Day day = creditDay(context.facts.running->eventTimestamp, setup.rule);
    const auto it = columnOf.find(periodStart(day, shape.period, setup.weekStart));
    if (it != columnOf.end()) sheet.runningColumn = it->second;
  }
  return {std::move(sheet), ""};
}

}  // namespace lomvar::report
