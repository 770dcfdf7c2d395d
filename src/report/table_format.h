// The text tables of a sheet, for people: aligned columns (by display width), the heading, h:mm
// and decimal hours, the running activity apart. Colour only when asked for. Pure functions;
// thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/sheet.h"

namespace lomvar::report {

// summary: each row's total, largest first, with hours, share and a bar; the grand total; the
// days with time and the average over them.
std::string summaryTable(const Sheet& sheet, bool color);

// days, weeks, months: a row per tag and a column per period with row and column totals; a
// period without time shows "-". A table wider than width columns is printed in blocks (of
// whole weeks, for days), each with its own header and column totals; the row totals come in
// the last block.
std::string timesheetTable(const Sheet& sheet, bool color, std::size_t width);

// Rows of text as aligned columns: the first left-aligned, the others right-aligned, two blanks
// between, the first row (the header) bold when color.
std::string alignedRows(const std::vector<std::vector<std::string>>& rows, bool color);

}  // namespace lomvar::report
