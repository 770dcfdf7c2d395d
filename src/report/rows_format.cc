/*
 * Writes totals as CSV, TSV or JSON text. forEachRow decides which cells come and in what order,
 * and the callbacks only append them to one string. Whether rounding is on is read once before the
 * rows, so the header and the rows agree on the extra columns.
 */
#include "report/rows_format.h"

#include <fmt/format.h>

#include "http/routes/json.h"
#include "report/durations.h"

namespace lomvar::report {
void appendDelimitedField(std::string& out, std::string_view field, char sep) {
  // The separator is part of the set, so a tag with a comma is quoted in CSV but left bare in TSV.
  if (field.find_first_of(std::string{sep, '"', '\r', '\n'}) == std::string_view::npos) {
    out += field;
    return;
  }
  out.push_back('"');
  for (char c : field) {
    // A quote inside is doubled: a"b comes out as "a""b".
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string totalsDelimited(const Totals& totals, char sep) {
  const bool rounding = totals.setup().rounding.active();
  // CSV lines end in CR LF, TSV lines in LF alone.
  const char* end = sep == ',' ? "\r\n" : "\n";
  std::string out = fmt::format("date{0}tag{0}seconds{0}hours", sep);
  if (rounding) out += fmt::format("{0}rounded_seconds{0}rounded_hours", sep);
  out += end;
  forEachRow(totals, [&](Day period, std::size_t t, const Cell& c) {
    const std::string& tag = totals.tags()[t];
    out += isoDate(period);
    out.push_back(sep);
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

std::string totalsJson(const Totals& totals) {
  const bool rounding = totals.setup().rounding.active();
  std::string out = "[";
  bool first = true;
  forEachRow(totals, [&](Day period, std::size_t t, const Cell& c) {
    const std::string& tag = totals.tags()[t];
    // The comma goes before each object but the first, so none is left hanging at the end.
    out += first ? "\n" : ",\n";
    first = false;
    out += "{\"date\":\"" + isoDate(period) + "\",\"tag\":";
    http::appendJsonString(out, tag);
    fmt::format_to(std::back_inserter(out), ",\"seconds\":{},\"hours\":", c.seconds);
    appendDecimalHours(out, c.seconds);
    if (rounding) {
      fmt::format_to(std::back_inserter(out),
                     ",\"rounded_seconds\":{},\"rounded_hours\":", c.rounded);
      appendDecimalHours(out, c.rounded);
    }
    out += "}";
  });
  // Without rows, first is still true and the result is [] on one line.
  out += first ? "]\n" : "\n]\n";
  return out;
}

}  // namespace lomvar::report
