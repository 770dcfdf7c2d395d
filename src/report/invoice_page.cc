/*
 * Renders an invoice view as one HTML string, from top to bottom: head with inline style, heading,
 * table of billed lines and totals, list of unbilled tags, rules and footer. Nothing is calculated
 * here; the lines and totals arrive finished and are only formatted. Lines without a rate are
 * split off by the null rate pointer, which both helpers test.
 */
#include "report/invoice_page.h"

#include <fmt/format.h>

#include "report/durations.h"
#include "report/text_width.h"
#include "text/quote.h"
#include "time/rfc3339.h"

namespace lomvar::report {
namespace {

// Escaping comes last, so that markup characters in whatever printable returns are escaped as
// well.
std::string escaped(std::string_view s) {
  std::string out;
  text::appendHtmlEscaped(out, printable(s));
  return out;
}

// Sizes are in rem, so the whole page scales with the font size of html: 14px on screen, 10pt in
// print. calc(12rem/14) is thus 12px on screen and about 8.6pt on paper. The raw string's css
// delimiter lets the text hold quotes and parentheses.
const char* kStyle = R"css(
:root{color-scheme:light;--fg:#1d2025;--muted:#5b626d;--grid:#dde0e5}
*{box-sizing:border-box}
html{background:#fff;color:var(--fg);font-size:14px}
body{margin:0 auto;max-width:60rem;padding:28px 24px;font:1rem/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans","DejaVu Sans",sans-serif}
h1{font-size:1.6rem;margin:0 0 4px}
h2{font-size:1.1rem;margin:24px 0 6px}
.sub,.note,footer{color:var(--muted)}
.note,footer,ol.rules{font-size:calc(12rem/14)}
table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums}
th,td{padding:4px 8px;text-align:right;border-bottom:1px solid var(--grid);white-space:nowrap}
th{font-weight:600;color:var(--muted)}
th:first-child,td:first-child{text-align:left;white-space:normal}
td.by{color:var(--muted);font-size:calc(12rem/14)}
tr.sum td{font-weight:600;border-bottom:none;border-top:2px solid var(--muted)}
ol.rules{padding-left:1.4em}ol.rules li{margin:2px 0}
footer{margin-top:24px}
@page{size:A4;margin:16mm}
@media print{html{font-size:10pt}body{padding:0;max-width:none}tr{break-inside:avoid}h2{break-after:avoid}}
)css";

void appendLines(std::string& out, const InvoiceView& v) {
  out +=
      "<table class=\"lines\"><thead><tr><th>tag</th><th>time</th><th>billed</th><th>rate per "
      "hour</th><th>amount</th><th>rate of</th></tr></thead><tbody>\n";
  for (const InvoiceLine& l : v.lines) {
    // The row below dereferences the rate, so unbilled lines must be skipped here; appendNotBilled
    // picks them up.
    if (l.rate == nullptr) continue;
    fmt::format_to(std::back_inserter(out),
                   "<tr data-tag=\"{}\" data-cents=\"{}\"><td>{}</td><td>{}</td><td>{}</td>"
                   "<td>{} {}</td><td>{} {}</td><td class=\"by\">{}</td></tr>\n",
                   escaped(l.tag), l.cents, escaped(l.tag), hoursMinutesSeconds(l.seconds),
                   hoursMinutesSeconds(l.billed), centsText(l.rate->centsPerHour), l.rate->currency,
                   centsText(l.cents), l.rate->currency, escaped(l.rate->glob));
  }
  for (const InvoiceTotal& t : v.totals) {
    // Six cells, like the heading and the line rows, with the amount in the fifth; a column added
    // to one of the three has to be added to the others.
    fmt::format_to(
        std::back_inserter(out),
        "<tr class=\"sum\" data-currency=\"{}\" data-cents=\"{}\"><td>total in {}</td><td>"
        "</td><td></td><td></td><td>{} {}</td><td></td></tr>\n",
        t.currency, t.cents, t.currency, centsText(t.cents), t.currency);
  }
  out += "</tbody></table>\n";
}

void appendNotBilled(std::string& out, const InvoiceView& v) {
  // Gathered first, so that the heading is left out when each line has a rate.
  std::string items;
  for (const InvoiceLine& l : v.lines) {
    if (l.rate == nullptr)
      items += "<li>" + escaped(l.tag) + " " + hoursMinutesSeconds(l.seconds) + "</li>";
  }
  if (!items.empty()) {
    out += "<h2>Not billed: no rate matches</h2><ul class=\"note\">" + items + "</ul>\n";
  }
}

}  // namespace

// The view's context must not be null: it is dereferenced at once, and the range, the time and the
// log's name come from it.
std::string invoicePage(const InvoiceView& v) {
  const ReportContext& c = *v.context;
  // The policy forbids loading by default and then allows two things the page needs: its inline
  // style element, which would otherwise be ignored, and data: images for the icon. The empty
  // data: icon keeps browsers from asking for a favicon.
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
      "'unsafe-inline'; img-src data:\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<link rel=\"icon\" href=\"data:,\">\n<title>";
  out += escaped(v.heading) + "</title>\n<style>" + kStyle + "</style></head><body>\n";
  // With range.all set, the from and to dates are not used.
  const std::string period =
      c.range.all ? std::string("all days") : isoDate(c.range.from) + " to " + isoDate(c.range.to);
  out += "<header><h1>Invoice</h1><p class=\"sub\">Time from " + period + "</p><p class=\"sub\">" +
         escaped(v.heading) + "</p></header>\n";
  appendLines(out, v);
  appendNotBilled(out, v);
  out += "<h2>How the amounts are made</h2><ol class=\"rules\">";
  // Shown in the order given, and numbered by the list.
  for (const std::string& rule : v.rules) out += "<li>" + escaped(rule) + "</li>";
  out += "</ol>\n<footer>Made by lomvar-report at " + formatRfc3339(c.now) + " from " +
         escaped(c.eventlog) + ".</footer>\n</body></html>\n";
  return out;
}

}  // namespace lomvar::report
