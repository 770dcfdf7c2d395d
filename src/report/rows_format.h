// The exports of a sheet: one row per period and tag that time was credited to, with the
// keys date, tag, seconds, hours (and rounded_seconds, rounded_hours with --round); for a sheet
// of totals alone (a summary), one row per tag without date, in the sheet's order. date is the
// period's first day (ISO); hours has two decimal places. CSV follows RFC 4180 (CR LF, a header,
// fields with a comma, quote, CR or LF quoted); TSV is the same with tabs; JSON is an array of
// objects with those keys (hours a number). Rows come in the sheet's order: by date, then by
// tag in byte order for a sheet of credited periods and tags by name. Pure functions;
// thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "report/sheet.h"

namespace lomvar::report {

// Appends field to out as one CSV/TSV field for the separator sep.
void appendDelimitedField(std::string& out, std::string_view field, char sep);

std::string sheetDelimited(const Sheet& sheet, char sep);
std::string sheetJson(const Sheet& sheet);

}  // namespace lomvar::report
