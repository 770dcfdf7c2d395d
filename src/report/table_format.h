// The table form of the totals reports, for people: aligned columns (by display width), the
// heading, h:mm and decimal hours, the running activity apart. Colour only when asked for.
// Pure functions; thread-safe.
#pragma once

#include <string>

#include "report/context.h"
#include "report/totals.h"

namespace lomvar::report {

// summary: each tag's total, largest first, with hours, share and a bar; the grand total; the
// days with time and the average over them. totals must be finished and of Period::whole.
std::string summaryTable(const Totals& totals, const ReportContext& context);

// days, weeks, months: a row per tag and a column per period with row and column totals; a
// period without time shows "-".
std::string timesheetTable(const Totals& totals, const ReportContext& context);

}  // namespace lomvar::report
