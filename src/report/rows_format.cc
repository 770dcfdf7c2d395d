/*
 * Turns a sheet into delimited text or a JSON array, with one record per credited cell. Both
 * exporters take their cells from forEachCell, so they agree on order and on what is left out;
 * they differ in how they escape a tag and join records. A null column from that walk means a
 * total without a date, and the rounded fields appear when the sheet says that it rounds.
 */
#include "report/rows_format.h"

#include <fmt/format.h>

#include "report/durations.h"
#include "text/json_string.h"

namespace lomvar::report {
// A field without separator, quote, CR or LF goes out as it is, an empty one included; otherwise
// it is wrapped in quotes.
void appendDelimitedField(std::string& out, std::string_view field, char sep) {
  if (field.find_first_of(std::string{sep, '"', '\r', '\n'}) == std::string_view::npos) {
    out += field;
    return;
  }
  out.push_back('"');
  for (char c : field) {
    // A quote inside a quoted field is doubled: a"b becomes "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

namespace {

// Calls f(column, row, cell) for each credited cell: by column, then by row; for a sheet of
// totals alone (a summary), each row's total with no column.
template <class F>
void forEachCell(const Sheet& sheet, F&& f) {
  if (sheet.period == Period::whole) {
    for (const SheetRow& row : sheet.rows) {
      if (row.total.credited) f(nullptr, row, row.total);
    }
    return;
  }
  // Columns form the outer loop, which groups the records by period. Each row must hold a cell for
  // every column, since row.cells is indexed without a check.
  for (std::size_t c = 0; c < sheet.columns.size(); ++c) {
    for (const SheetRow& row : sheet.rows) {
      if (row.cells[c].credited) f(&sheet.columns[c], row, row.cells[c]);
    }
  }
}

}  // namespace

std::string sheetDelimited(const Sheet& sheet, char sep) {
  const bool rounding = sheet.rounding;
  // A comma gets CR LF line ends; another separator, such as a tab, gets a plain LF.
  const char* end = sep == ',' ? "\r\n" : "\n";
  const bool dated = sheet.period != Period::whole;
  std::string out =
      fmt::format("{1}tag{0}seconds{0}hours", sep, dated ? fmt::format("date{}", sep) : "");
  if (rounding) out += fmt::format("{0}rounded_seconds{0}rounded_hours", sep);
  out += end;
  forEachCell(sheet, [&](const SheetColumn* column, const SheetRow& row, const Cell& c) {
    const std::string& tag = row.tag;
    if (column != nullptr) {
      out += isoDate(column->first);
      out.push_back(sep);
    }
    appendDelimitedField(out, tag, sep);
    fmt::format_to(std::back_inserter(out), "{}{}{}", sep, c.seconds, sep);
    appendDecimalHours(out, c.seconds);
    if (rounding) {
      fmt::format_to(std::back_inserter(out), "{}{}{}", sep, c.rounded, sep);
      appendDecimalHours(out, c.rounded);
    }
    out += end;
  });
  return out;
}

std::string sheetJson(const Sheet& sheet) {
  const bool rounding = sheet.rounding;
  std::string out = "[";
  bool first = true;
  forEachCell(sheet, [&](const SheetColumn* column, const SheetRow& row, const Cell& c) {
    const std::string& tag = row.tag;
    // The separator goes before a record, not after it, so no comma trails the last one. With no
    // credited cell, first stays true and the text is "[]".
    out += first ? "\n" : ",\n";
    first = false;
    out +=
        column != nullptr ? "{\"date\":\"" + isoDate(column->first) + "\",\"tag\":" : "{\"tag\":";
    text::appendJsonString(out, tag);
    fmt::format_to(std::back_inserter(out), ",\"seconds\":{},\"hours\":", c.seconds);
    appendDecimalHours(out, c.seconds);
    if (rounding) {
      fmt::format_to(std::back_inserter(out),
                     ",\"rounded_seconds\":{},\"rounded_hours\":", c.rounded);
      appendDecimalHours(out, c.rounded);
    }
    out += "}";
  });
  out += first ? "]\n" : "\n]\n";
  return out;
}

}  // namespace lomvar::report
