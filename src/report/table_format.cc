/*
 * Lays a Sheet out as text tables. Each table is first built as rows of plain strings, header
 * first and total last; widthsOf measures them and layout pads and joins the columns it is asked
 * for. The summary adds its bars to the finished lines, while the timesheet has blocksOf divide
 * its periods to fit the width and lays out each block from the same table. Colour codes are put
 * on after padding, so they do not upset the alignment.
 */
#include "report/table_format.h"

#include <algorithm>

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

// A bar of eighths of a cell, for a fraction of the largest.
std::string bar(double fraction) {
  if (fraction <= 0) return "";
  static const char* kEighths[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
  // Rounds to the nearest of 160 steps: 0.33 gives 53 eighths, drawn as six full cells and five
  // eighths.
  const auto eighths = static_cast<int64_t>(fraction * kBarCells * 8 + 0.5);
  std::string out;
  for (int64_t i = 0; i < eighths / 8; ++i) out += "█";
  out += kEighths[eighths % 8];
  // A fraction under 1/320 rounds to no eighths, yet a row with time should still show a sliver.
  if (out.empty()) out = "▏";
  return out;
}

using Rows = std::vector<std::vector<std::string>>;

std::vector<std::size_t> widthsOf(const Rows& rows) {
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    // Rows may differ in length here; the longest sets the number of columns.
    if (widths.size() < row.size()) widths.resize(row.size());
    for (std::size_t c = 0; c < row.size(); ++c)
      widths[c] = std::max(widths[c], displayWidth(row[c]));
  }
  return widths;
}

// The columns picked of rows laid out: the first column left-aligned, the rest right-aligned,
// two blanks between; the first line bold.
std::string layout(const Rows& rows, const std::vector<std::size_t>& widths,
                   const std::vector<std::size_t>& columns, bool color) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string line;
    for (std::size_t k = 0; k < columns.size(); ++k) {
      const std::size_t c = columns[k];
      if (k > 0) line += "  ";
      line += c == 0 ? padRight(rows[r][c], widths[c]) : padLeft(rows[r][c], widths[c]);
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Bold is added after the trailing blanks are cut, since a closing escape code would hide them
    // from that loop.
    out += (r == 0 ? bold(line, color) : line) + "\n";
  }
  return out;
}

std::string withNote(std::string body, const Sheet& sheet) {
  if (sheet.runningNote) body += *sheet.runningNote + "\n";
  return body;
}

// A row's name in the first column: indented two blanks per level of the tree.
std::string rowName(const SheetRow& row) {
  return std::string(2 * row.level, ' ') + printable(row.shown());
}

std::string cellText(const Cell& c, bool rounding) {
  return c.credited ? hoursMinutes(rounding ? c.rounded : c.seconds) : "-";
}

// Blocks of columns that fit the width: whole weeks of days, whole columns otherwise; the row
// totals (the columns totals) after the last period, in the last block. Each block is [from,
// to) of the periods.
std::vector<std::pair<std::size_t, std::size_t>> blocksOf(const Sheet& sheet,
                                                          const std::vector<std::size_t>& widths,
                                                          const std::vector<std::size_t>& totals,
                                                          std::size_t width) {
  const std::size_t periods = sheet.columns.size();
  auto span = [&](std::size_t from, std::size_t to) {  // the width of periods [from, to)
    std::size_t w = 0;
    // Column 0 of the table is the tag, so period c has its width at c + 1.
    for (std::size_t c = from; c < to; ++c) w += 2 + widths[c + 1];
    return w;
  };
  std::size_t totalsWidth = 0;
  for (std::size_t c : totals) totalsWidth += 2 + widths[c];
  std::vector<std::pair<std::size_t, std::size_t>> blocks;
  std::size_t from = 0;
  while (from < periods) {
    std::size_t to = from;
    while (to < periods) {
      // The next unit: a whole week of days (up to the next week's first day), else one column.
      std::size_t next = to + 1;
      if (sheet.period == Period::day) {
        // Moves on to the next week start or the end, so a range starting midweek has a short
        // first unit: from Tuesday 2026-12-01 it is six days.
        while (next < periods && periodStart(sheet.columns[next].first, Period::week,
                                             sheet.weekStart) != sheet.columns[next].first) {
          ++next;
        }
      }
      // The unit that reaches the end must leave room for the row totals as well, or it moves to a
      // block of its own.
      const std::size_t extra = next == periods ? totalsWidth : 0;
      // The first unit is taken even if it is too wide; without that, from would never advance and
      // the outer loop would not end. With a tag column of 9, day columns of 10 and a width of
      // 100, one week takes 9 + 7 * 12 = 93 and a second would make 177.
      if (to > from && widths[0] + span(from, next) + extra > width) break;
      to = next;
    }
    blocks.emplace_back(from, to);
    from = to;
  }
  return blocks;
}

}  // namespace

// Each row must be as long as the longest, because layout reads every column from every row.
std::string alignedRows(const std::vector<std::vector<std::string>>& rows, bool color) {
  const auto widths = widthsOf(rows);
  std::vector<std::size_t> all(widths.size());
  for (std::size_t c = 0; c < all.size(); ++c) all[c] = c;
  return layout(rows, widths, all, color);
}

std::string summaryTable(const Sheet& sheet, bool color) {
  std::string out = bold(sheet.heading, color) + "\n";
  if (sheet.rows.empty()) return withNote(out + "No time in this range.\n", sheet);
  const bool rounding = sheet.rounding;
  Rows table;
  std::vector<std::string> head{"tag", "h:mm", "hours", "share"};
  // Goes in before "share"; figures inserts its rounded cells at the same place to stay under
  // these headers.
  if (rounding) head.insert(head.begin() + 3, {"rounded", "hours"});
  table.push_back(head);
  auto figures = [&](const SheetRow& row) {
    const Cell& c = row.total;
    std::vector<std::string> cells{rowName(row), hoursMinutes(c.seconds), decimalHours(c.seconds),
                                   row.share};
    if (rounding)
      cells.insert(cells.begin() + 3, {hoursMinutes(c.rounded), decimalHours(c.rounded)});
    return cells;
  };
  for (const SheetRow& row : sheet.rows) table.push_back(figures(row));
  SheetRow total = sheet.total;
  total.share.clear();
  table.push_back(figures(total));
  const auto widths = widthsOf(table);
  std::vector<std::size_t> all(widths.size());
  for (std::size_t c = 0; c < all.size(); ++c) all[c] = c;
  const std::string laid = layout(table, widths, all, false);
  // The bars go after the laid-out columns, so that their width does not stretch a column.
  std::size_t fullWidth = 0;
  for (std::size_t w : widths) fullWidth += w;
  // Repeats layout's spacing of two blanks between columns: widths 9, 5, 5 and 5 make 24 + 6 = 30,
  // and the bars start two blanks further on.
  fullWidth += 2 * (widths.size() - 1);
  std::size_t line = 0, start = 0;
  while (start < laid.size()) {
    const std::size_t end = laid.find('\n', start);
    std::string text = laid.substr(start, end - start);
    if (line >= 1 && line <= sheet.rows.size()) {
      const std::string b = bar(sheet.rows[line - 1].ofLargest);
      if (!b.empty()) text = padRight(text, fullWidth) + "  " + tint(b, color);
    }
    out += (line == 0 ? bold(text, color) : text) + "\n";
    start = end + 1;
    ++line;
  }
  out +=
      fmt::format("{} {} with time", sheet.daysWithTime, sheet.daysWithTime == 1 ? "day" : "days");
  if (sheet.daysWithTime > 0) out += ", on average " + hoursMinutes(sheet.averagePerDay) + " a day";
  out += "\n";
  return withNote(out, sheet);
}

std::string timesheetTable(const Sheet& sheet, bool color, std::size_t width) {
  std::string out = bold(sheet.heading, color) + "\n";
  if (sheet.rows.empty() || sheet.columns.empty())
    return withNote(out + "No time in this range.\n", sheet);
  const bool rounding = sheet.rounding;
  const std::size_t periods = sheet.columns.size();
  Rows table;
  std::vector<std::string> head{"tag"};
  for (const SheetColumn& c : sheet.columns) head.push_back(c.name);
  head.push_back("total");
  if (rounding) head.push_back("rounded");
  table.push_back(head);
  auto figures = [&](const SheetRow& row) {
    std::vector<std::string> cells{rowName(row)};
    // Relies on one cell per column, as buildSheet makes them, to keep the totals under their
    // headers.
    for (const Cell& c : row.cells) cells.push_back(cellText(c, rounding));
    cells.push_back(hoursMinutes(row.total.seconds));
    if (rounding) cells.push_back(hoursMinutes(row.total.rounded));
    return cells;
  };
  for (const SheetRow& row : sheet.rows) table.push_back(figures(row));
  table.push_back(figures(sheet.total));
  // Measured once over the whole table, so a column keeps its width whichever block it lands in.
  const auto widths = widthsOf(table);

  // The row totals after the last period, in the last block.
  std::vector<std::size_t> totals{periods + 1};
  if (rounding) totals.push_back(periods + 2);
  const auto blocks = blocksOf(sheet, widths, totals, width);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    // Each block repeats the tag column, so it can be read alone.
    std::vector<std::size_t> columns{0};
    for (std::size_t c = blocks[b].first; c < blocks[b].second; ++c) columns.push_back(c + 1);
    if (b + 1 == blocks.size()) columns.insert(columns.end(), totals.begin(), totals.end());
    if (b > 0) out += "\n";
    out += layout(table, widths, columns, color);
  }
  // Rounded cells need not add up to the total beside them, which is why the reader is told.
  if (rounding) out += "Cells show the rounded time; total is as credited.\n";
  return withNote(out, sheet);
}

}  // namespace lomvar::report
