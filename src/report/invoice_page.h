// The invoice as one printable, self-contained HTML page (A4, no script, nothing fetched): its
// range, a line per tag and rate with the time as credited and as billed, the rate and the
// amount, each currency's total, the tags not billed and every rule that made the amounts. Every
// tag is HTML-escaped. Pure; thread-safe.
#pragma once

#include <string>
#include <vector>

#include "report/context.h"
#include "report/invoice.h"

namespace lomvar::report {

struct InvoiceView {
  const ReportContext* context = nullptr;
  std::string heading;  // the report's heading line
  std::vector<InvoiceLine> lines;
  std::vector<InvoiceTotal> totals;
  std::vector<std::string> rules;  // each a sentence, "Time: each interval rounded up to 15m ..."
};

// The page, from <!DOCTYPE html> to </html>.
std::string invoicePage(const InvoiceView& view);

}  // namespace lomvar::report
