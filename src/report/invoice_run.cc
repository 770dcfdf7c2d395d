// The invoice command: the billed lines of the range at the configuration file's rates, as a
// table, CSV, TSV, JSON or a printable page, each stating the rules that made the amounts.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "report/command_runs.h"
#include "report/durations.h"
#include "report/invoice_page.h"
#include "report/records.h"
#include "report/table_format.h"
#include "report/text_width.h"
#include "text/json_string.h"

namespace lomvar::report {
namespace {

// How the billed time is made from the credited time, in words.
std::string roundingRule(const Options& o) {
  // Zero or less means no rounding. The text returned here goes both into the rules list and into
  // the rounding column of the records.
  if (o.roundSeconds <= 0) return "as credited, to the second (no --round)";
  // With mode up and a step of 900 seconds this reads "up to 15m".
  const std::string how = std::string(o.roundMode == RoundMode::up     ? "up"
                                      : o.roundMode == RoundMode::down ? "down"
                                                                       : "to the nearest") +
                          " to " + stepName(o.roundSeconds);
  switch (o.roundPer) {
    case RoundPer::day:
      return "each line's total of a day rounded " + how + ", then added up over the days";
    case RoundPer::range:
      return "each line's total over the range rounded " + how;
    default:
      return "each interval rounded " + how + ", then added up for each line";
  }
}

// These sentences only describe the calculation; they are not derived from it. Whoever changes how
// InvoiceSink rounds, prices or groups has to change the wording here too.
std::vector<std::string> invoiceRules(const ReportContext& c) {
  const Options& o = c.options;
  std::vector<std::string> rules;
  rules.push_back("Billed time: " + roundingRule(o) + ".");
  rules.push_back(
      "Rate: per hour, of the most specific glob of [rates] in " +
      (o.rulesFile.empty() ? std::string("the configuration file") : o.rulesFile) +
      " that matches the tag as credited or a tag above it (the most characters that are no "
      "wildcard, then the most levels matched, then the first written).");
  // By this rule one billed second at 90.00 an hour is 9000 / 3600 = 2.5 cents and becomes 3.
  // Because each line is rounded by itself, a total can differ by some cents from the price of the
  // summed time.
  rules.push_back(
      "Amount: billed seconds times the rate, divided by 3600, to the cent, halves away from "
      "zero, on each line; a currency's total is the sum of its lines.");
  // The parentheses around each choice are needed: + binds tighter than ?:, so without them the
  // text before would become part of the condition.
  rules.push_back(std::string("Days: ") +
                  (!o.zone.empty() ? "each interval on its day in " + o.zone
                                   : "each interval on the day its start falls on, in the "
                                     "offset its time was written with") +
                  (o.splitDays ? ", cut at midnight." : "."));
  rules.push_back(std::string("Events: credited in ") +
                  (c.order == Order::time ? "time order (a back-dated event corrects the past)"
                                          : "file order, as the service credits them") +
                  "; " + std::to_string(c.facts.events) + " events read from " + c.eventlog +
                  (o.countRunning ? "; the running activity billed up to now."
                                  : "; the running activity is not billed."));
  // Depth 0 leaves the tags uncut and adds no rule.
  if (o.depth > 0) {
    rules.push_back(fmt::format("Tags: cut to {} level{}; a line for each cut tag and rate.",
                                o.depth, o.depth == 1 ? "" : "s"));
  }
  return rules;
}

std::string invoiceTable(const InvoiceView& v, bool color) {
  std::vector<std::vector<std::string>> rows{
      {"tag", "time", "billed", "rate/h", "amount", "rate of"}};
  std::string unrated;
  for (const InvoiceLine& l : v.lines) {
    // Tags without a rate have nothing to put in the price columns, so they are collected for one
    // line below the table.
    if (l.rate == nullptr) {
      unrated +=
          (unrated.empty() ? "" : ", ") + printable(l.tag) + " " + hoursMinutesSeconds(l.seconds);
      continue;
    }
    rows.push_back({printable(l.tag), hoursMinutesSeconds(l.seconds), hoursMinutesSeconds(l.billed),
                    centsText(l.rate->centsPerHour) + " " + l.rate->currency,
                    centsText(l.cents) + " " + l.rate->currency, printable(l.rate->glob)});
  }
  for (const InvoiceTotal& t : v.totals) {
    rows.push_back(
        {"total in " + t.currency, "", "", "", centsText(t.cents) + " " + t.currency, ""});
  }
  std::string out = v.heading + "\n";
  // rows starts with the heading row, so more than one row means there is something billed; total
  // rows exist only where a rated line does.
  out += rows.size() > 1 ? alignedRows(rows, color) : "No billed time in this range.\n";
  if (!unrated.empty()) out += "Not billed, no rate matches: " + unrated + "\n";
  out += "Rules:\n";
  for (const std::string& rule : v.rules) out += "- " + rule + "\n";
  return out;
}

// Each row must have ten fields in the order of the column names, with Field::nothing() holding
// the place of what does not apply. The kind column tells lines, unbilled tags and totals apart,
// so a reader that sums amounts has to pick one kind or it counts the money twice. Tags are passed
// on as they are, without printable, unlike in the table.
Records invoiceRecords(const InvoiceView& v) {
  Records r{{"kind", "tag", "rate_glob", "rate", "currency", "seconds", "billed_seconds", "amount",
             "amount_cents", "rounding"},
            {}};
  const std::string rounding = roundingRule(v.context->options);
  for (const InvoiceLine& l : v.lines) {
    if (l.rate == nullptr) {
      r.rows.push_back({Field::of("not billed"), Field::of(l.tag), Field::nothing(),
                        Field::nothing(), Field::nothing(), Field::of(l.seconds), Field::nothing(),
                        Field::nothing(), Field::nothing(), Field::nothing()});
      continue;
    }
    // The amount is given twice, as text and as whole cents, so that a program can calculate
    // without parsing the text.
    r.rows.push_back({Field::of("line"), Field::of(l.tag), Field::of(l.rate->glob),
                      Field::of(centsText(l.rate->centsPerHour)), Field::of(l.rate->currency),
                      Field::of(l.seconds), Field::of(l.billed), Field::of(centsText(l.cents)),
                      Field::of(l.cents), Field::of(rounding)});
  }
  for (const InvoiceTotal& t : v.totals) {
    r.rows.push_back({Field::of("total"), Field::nothing(), Field::nothing(), Field::nothing(),
                      Field::of(t.currency), Field::nothing(), Field::nothing(),
                      Field::of(centsText(t.cents)), Field::of(t.cents), Field::nothing()});
  }
  return r;
}

// JSON: the range, the rules and the rows as the CSV has them, in one object.
std::string invoiceJson(const InvoiceView& v) {
  const DateRange& range = v.context->range;
  std::string out = "{\"range\":";
  text::appendJsonString(
      out, range.all ? std::string("all") : isoDate(range.from) + " to " + isoDate(range.to));
  out += ",\"rules\":[";
  for (std::size_t k = 0; k < v.rules.size(); ++k) {
    if (k > 0) out += ",";
    text::appendJsonString(out, v.rules[k]);
  }
  // The rows are rendered as a complete JSON value and placed in the object as they are. Line ends
  // after it are stripped below, so that the closing brace follows directly.
  out += "],\n\"rows\":" + renderRecords(invoiceRecords(v), Format::json);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out + "}\n";
}

}  // namespace

RunResult runInvoice(Run& run) {
  const Options& o = run.options();
  // Refused before the log is read, since without rates no line could be billed.
  if (o.rates.empty()) {
    return refuse(2,
                  "invoice needs rates: give them in the configuration file's [rates], like "
                  "\"client:*\" = \"80.00 EUR\"");
  }
  const ReportContext& c = run.context;
  // The sink keeps a pointer to the rates, and its lines point to single rates. The vector in
  // run.context must therefore stay unchanged until the output is made.
  InvoiceSink sink({&c.options.rates,
                    {Rounding(o.roundSeconds, o.roundMode), o.roundPer, o.depth},
                    c.range,
                    c.rule,
                    c.filter});
  // Has to come before sink.lines(), which reports what the replay has credited so far. On an
  // error the command ends here, before it has added any invoice text to the output.
  if (auto error = replayEventlog(run, sink, o.countRunning)) return refuse(*error);
  // The totals start empty because they are made from v.lines, which has to be filled first.
  // Calling lines() once and keeping the result means the table, records and page share the same
  // amounts.
  InvoiceView v{&run.context, heading(c, "Invoice"), sink.lines(), {}, invoiceRules(c)};
  v.totals = invoiceTotals(v.lines);
  switch (o.format) {
    case Format::html:
      // The page is handed to writePage, whose result ends the command; the other formats append
      // to run.out and finish through done.
      return writePage(run, invoicePage(v));
    case Format::json:
      run.out.text() += invoiceJson(v);
      break;
    case Format::csv:
    case Format::tsv:
      run.out.text() += renderRecords(invoiceRecords(v), o.format);
      break;
    default:
      run.out.text() += invoiceTable(v, c.color);
  }
  return done(run);
}

}  // namespace lomvar::report
