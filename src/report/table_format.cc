#include "report/table_format.h"

#include <algorithm>
#include <numeric>

#include <fmt/format.h>

#include "report/durations.h"
#include "report/text_width.h"

namespace lomvar::report {
namespace {

constexpr int kBarCells = 20;

std::string bold(const std::string& s, bool color) { return color ? "\x1b[1m" + s + "\x1b[0m" : s; }
std::string tint(const std::string& s, bool color) {
  return color ? "\x1b[36m" + s + "\x1b[0m" : s;
}

// A bar of eighths of a cell, for value against the largest.
std::string bar(int64_t value, int64_t largest) {
  if (value <= 0 || largest <= 0) return "";
  static const char* kEighths[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
  const auto eighths = static_cast<int64_t>(
      static_cast<long double>(value) / static_cast<long double>(largest) * kBarCells * 8 + 0.5L);
  std::string out;
  for (int64_t i = 0; i < eighths / 8; ++i) out += "█";
  out += kEighths[eighths % 8];
  if (out.empty()) out = "▏";
  return out;
}

std::string share(int64_t value, int64_t total) {
  if (total <= 0) return "";
  return fmt::format("{:.1f}%", static_cast<double>(value) * 100.0 / static_cast<double>(total));
}

// Rows of cells laid out in columns: the first column left-aligned, the rest right-aligned, two
// blanks between.
std::string layout(const std::vector<std::vector<std::string>>& rows, std::size_t leftColumns = 1) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size()) widths.resize(row.size());
    for (std::size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], displayWidth(row[c]));
  }
  std::string out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "  ";
      line += c < leftColumns ? padRight(row[c], widths[c]) : padLeft(row[c], widths[c]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line + "\n";
  }
  return out;
}

std::string periodName(Day period, const TotalsSetup& setup) {
  switch (setup.period) {
    case Period::day:
      return isoDate(period);
    case Period::week:
      return setup.weekStart == WeekStart::monday ? isoWeekName(period) : "from " + isoDate(period);
    case Period::month:
      return monthName(period);
    case Period::whole:
      return "total";
  }
  return "";
}

std::string titleOf(Command c) {
  switch (c) {
    case Command::days:
      return "Days";
    case Command::weeks:
      return "Weeks";
    case Command::months:
      return "Months";
    default:
      return "Summary";
  }
}

std::string withNote(std::string body, const ReportContext& context) {
  const std::string note = runningNote(context);
  if (!note.empty()) body += note + "\n";
  return body;
}

}  // namespace

std::string summaryTable(const Totals& totals, const ReportContext& context) {
  const bool rounding = totals.setup().rounding.active();
  std::string out = bold(heading(context, "Summary"), context.color) + "\n";
  const auto& tags = totals.tags();
  std::vector<std::pair<std::size_t, Cell>> rows;
  for (std::size_t t = 0; t < tags.size(); ++t) {
    const Cell c = totals.tagTotal(t);
    if (c.credited) rows.emplace_back(t, c);
  }
  if (rows.empty()) return withNote(out + "No time in this range.\n", context);
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return a.second.seconds > b.second.seconds;
  });
  const Cell grand = totals.grandTotal();
  const int64_t largest = std::max<int64_t>(rows.front().second.seconds, 0);
  std::vector<std::vector<std::string>> table;
  std::vector<std::string> head{"tag", "h:mm", "hours", "share"};
  if (rounding) head.insert(head.begin() + 3, {"rounded", "hours"});
  table.push_back(head);
  for (const auto& [t, c] : rows) {
    std::vector<std::string> row{printable(tags[t]), hoursMinutes(c.seconds),
                                 decimalHours(c.seconds), share(c.seconds, grand.seconds)};
    if (rounding) row.insert(row.begin() + 3, {hoursMinutes(c.rounded), decimalHours(c.rounded)});
    table.push_back(row);
  }
  std::vector<std::string> total{"total", hoursMinutes(grand.seconds), decimalHours(grand.seconds),
                                 ""};
  if (rounding)
    total.insert(total.begin() + 3, {hoursMinutes(grand.rounded), decimalHours(grand.rounded)});
  table.push_back(total);
  const std::string laid = layout(table);
  // The bars go after the laid-out columns, so that their width does not stretch a column.
  std::size_t line = 0, start = 0;
  while (start < laid.size()) {
    const std::size_t end = laid.find('\n', start);
    std::string text = laid.substr(start, end - start);
    if (line >= 1 && line <= rows.size()) {
      const std::string b = bar(rows[line - 1].second.seconds, largest);
      if (!b.empty()) {
        const std::size_t width = displayWidth(laid.substr(0, laid.find('\n')));
        text = padRight(text, width) + "  " + tint(b, context.color);
      }
    }
    if (line == 0) text = bold(text, context.color);
    out += text + "\n";
    start = end + 1;
    ++line;
  }
  const int64_t days = totals.daysWithTime();
  out += fmt::format("{} {} with time", days, days == 1 ? "day" : "days");
  if (days > 0) out += ", on average " + hoursMinutes(grand.seconds / days) + " a day";
  out += "\n";
  return withNote(out, context);
}

std::string timesheetTable(const Totals& totals, const ReportContext& context) {
  const TotalsSetup& setup = totals.setup();
  const bool rounding = setup.rounding.active();
  std::string out = bold(heading(context, titleOf(context.options.command)), context.color) + "\n";
  const std::vector<Day> periods = totals.shownPeriods();
  const auto& tags = totals.tags();
  std::vector<std::size_t> shown;
  for (std::size_t t = 0; t < tags.size(); ++t) {
    if (totals.tagTotal(t).credited) shown.push_back(t);
  }
  if (shown.empty() || periods.empty()) return withNote(out + "No time in this range.\n", context);
  std::vector<std::vector<std::string>> table;
  std::vector<std::string> head{"tag"};
  for (Day p : periods) head.push_back(periodName(p, setup));
  head.push_back("total");
  if (rounding) head.push_back("rounded");
  table.push_back(head);
  const auto& cells = totals.periods();
  auto cellAt = [&](Day p, std::size_t t) -> Cell {
    const auto it = cells.find(p);
    if (it == cells.end() || t >= it->second.size()) return {};
    return it->second[t];
  };
  for (std::size_t t : shown) {
    std::vector<std::string> row{printable(tags[t])};
    for (Day p : periods) {
      const Cell c = cellAt(p, t);
      row.push_back(c.credited ? hoursMinutes(rounding ? c.rounded : c.seconds) : "-");
    }
    const Cell total = totals.tagTotal(t);
    row.push_back(hoursMinutes(total.seconds));
    if (rounding) row.push_back(hoursMinutes(total.rounded));
    table.push_back(row);
  }
  std::vector<std::string> totalRow{"total"};
  for (Day p : periods) {
    Cell sum;
    const auto it = cells.find(p);
    if (it != cells.end()) {
      for (const Cell& c : it->second) {
        if (c.credited) sum.add(c.seconds, c.rounded);
      }
    }
    totalRow.push_back(sum.credited ? hoursMinutes(rounding ? sum.rounded : sum.seconds) : "-");
  }
  const Cell grand = totals.grandTotal();
  totalRow.push_back(hoursMinutes(grand.seconds));
  if (rounding) totalRow.push_back(hoursMinutes(grand.rounded));
  table.push_back(totalRow);
  const std::string laid = layout(table);
  const std::size_t firstEnd = laid.find('\n');
  out += bold(laid.substr(0, firstEnd), context.color) + laid.substr(firstEnd);
  if (rounding) out += "Cells show the rounded time; total is as credited.\n";
  return withNote(out, context);
}

}  // namespace lomvar::report
