// The commands made from the totals: summary, the timesheets (days, weeks, months) and html.
#include <string>

#include "report/command_runs.h"
#include "report/html_page.h"
#include "report/rows_format.h"
#include "report/sheet.h"
#include "report/table_format.h"

namespace lomvar::report {
namespace {

// The sheet in the run's format: the exports, or the table for people.
std::string rendered(const Run& run, const Sheet& sheet, bool summary) {
  const ReportContext& c = run.context;
  switch (c.options.format) {
    case Format::csv:
      return sheetDelimited(sheet, ',');
    case Format::tsv:
      return sheetDelimited(sheet, '\t');
    case Format::json:
      return sheetJson(sheet);
    default:
      return summary ? summaryTable(sheet, c.color) : timesheetTable(sheet, c.color, c.width);
  }
}

// The totals over periods as title's sheet: a summary (Period::whole, largest first) or a
// timesheet (every period for people, the credited ones in the exports). People get the tags as
// a tree of their levels; the exports one row per tag.
RunResult runTotals(Run& run, Period period, const char* title) {
  Totals totals(totalsSetup(run, period));
  if (auto error = fillTotals(run, totals)) return refuse(*error);
  totals.finish();
  const bool table = run.options().format == Format::table;
  const bool summary = period == Period::whole;
  SheetShape shape;
  shape.period = period;
  shape.byTotal = summary;
  shape.tree = table;
  if (!summary) {
    shape.columns = table ? SheetShape::Columns::everyPeriod : SheetShape::Columns::creditedPeriods;
  }
  SheetResult built = buildSheet(totals, run.context, title, shape);
  if (!built.sheet) {
    return refuseAfterNotes(
        run, 1, run.options().command + " " + run.context.range.label + ": " + built.refusal);
  }
  run.out.text() += rendered(run, *built.sheet, summary);
  return done(run);
}

}  // namespace

RunResult runSummary(Run& run) { return runTotals(run, Period::whole, "Summary"); }
RunResult runDays(Run& run) { return runTotals(run, Period::day, "Days"); }
RunResult runWeeks(Run& run) { return runTotals(run, Period::week, "Weeks"); }
RunResult runMonths(Run& run) { return runTotals(run, Period::month, "Months"); }

// The page's targets and balances, from what the targets' tags got.
void addBalances(const Run& run, const TargetDone& done, HtmlPageInput& in) {
  const ReportContext& c = run.context;
  const Options& o = c.options;
  const BalanceDays span = balanceDays(c.range, c.today, done.firstEvent());
  in.balances = balances(done, o.targets, o.daysOff, span, o.weekStart);
  in.targets = chartTargets(in.chart, in.balances, o.daysOff, span);
  in.balanceNote = balanceNotes(c.range, c.today, span, done.firstEvent(), o.daysOff);
}

RunResult runHtml(Run& run) {
  Totals totals(totalsSetup(run, Period::day));
  // The page shows check's findings over its range beside the totals, and the targets' time when
  // it has targets: one replay feeds them all.
  // It lists the first of the findings; check lists them all.
  const ReportContext& c = run.context;
  std::vector<Finding> listed;
  Checker checker(checkSetup(run), [&](const Finding& f) {
    if (listed.size() < kPageFindings) listed.push_back(f);
  });
  // What the targets' tags got is taken only when there are targets to draw.
  TargetDone done(c.options.targets, c.range, c.rule, c.filter);
  TeeSink withTargets(checker, done);
  ReplaySink* beside =
      c.options.targets.empty() ? static_cast<ReplaySink*>(&checker) : &withTargets;
  std::optional<std::vector<Finding>> findings;
  if (auto error = fillTotals(run, totals, beside)) return refuse(*error);
  if (!run.context.fromService) {
    checker.finish();
    findings = std::move(listed);
  }
  totals.finish();
  HtmlPageModel model = htmlPageModel(totals, run.context);
  if (!model.input) return refuseAfterNotes(run, 1, "html: " + model.refusal);
  model.input->findings = std::move(findings);
  model.input->findingCounts = checker.counts();
  if (!run.options().targets.empty() && !run.context.fromService) {
    addBalances(run, done, *model.input);
  }
  return writePage(run, htmlPage(*model.input));
}

}  // namespace lomvar::report
