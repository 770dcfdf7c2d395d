// The exports of the totals: one row per period and tag that time was credited to, with the
// keys date, tag, seconds, hours (and rounded_seconds, rounded_hours with --round). date is the
// period's first day (ISO); hours has two decimal places. CSV follows RFC 4180 (CR LF, a header,
// fields with a comma, quote, CR or LF quoted); TSV is the same with tabs; JSON is an array of
// objects with those keys (hours a number). Rows come by date, then tag in byte order.
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "report/totals.h"

namespace lomvar::report {

// Calls f(period, tag, cell) for each credited cell in row order: the rows that every export and
// the HTML page are made from.
template <class F>
void forEachRow(const Totals& totals, F&& f) {
  for (const auto& [period, cells] : totals.periods()) {
    for (std::size_t t = 0; t < cells.size(); ++t) {
      if (cells[t].credited) f(period, t, cells[t]);
    }
  }
}

// Appends field to out as one CSV/TSV field for the separator sep.
void appendDelimitedField(std::string& out, std::string_view field, char sep);

std::string totalsDelimited(const Totals& totals, char sep);
std::string totalsJson(const Totals& totals);

}  // namespace lomvar::report
