// The balance command: each target's week-by-week balance over the range.
#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "report/balance.h"
#include "report/command_runs.h"
#include "report/durations.h"
#include "report/records.h"
#include "report/sheet.h"
#include "report/table_format.h"
#include "report/text_width.h"

namespace lomvar::report {
namespace {

std::string weekName(Day first, WeekStart start) { return columnName(first, Period::week, start); }

std::string balanceTable(const Run& run, const std::vector<TargetBalance>& all) {
  const ReportContext& c = run.context;
  std::string out = heading(c, "Balance") + "\n";
  for (const TargetBalance& b : all) {
    out += fmt::format("\nTarget \"{}\": {}\n", printable(b.target->glob), b.target->text);
    std::vector<std::vector<std::string>> rows{
        {"week", "days", "target", "done", "difference", "balance"}};
    for (const BalanceWeek& w : b.weeks) {
      rows.push_back({weekName(w.first, c.options.weekStart),
                      isoDate(w.from).substr(5) + " to " + isoDate(w.to).substr(5),
                      hoursMinutes(w.wanted), hoursMinutes(w.done),
                      signedHoursMinutes(w.done - w.wanted), signedHoursMinutes(w.balance)});
    }
    rows.push_back({"total", "", hoursMinutes(b.wanted), hoursMinutes(b.done),
                    signedHoursMinutes(b.done - b.wanted), ""});
    out += alignedRows(rows, c.color);
  }
  return out;
}

Records balanceRecords(const Run& run, const std::vector<TargetBalance>& all) {
  Records r{{"target", "week", "from", "to", "target_seconds", "done_seconds", "difference_seconds",
             "balance_seconds"},
            {}};
  for (const TargetBalance& b : all) {
    for (const BalanceWeek& w : b.weeks) {
      r.rows.push_back({Field::of(b.target->glob),
                        Field::of(weekName(w.first, run.options().weekStart)),
                        Field::of(isoDate(w.from)), Field::of(isoDate(w.to)), Field::of(w.wanted),
                        Field::of(w.done), Field::of(w.done - w.wanted), Field::of(w.balance)});
    }
  }
  return r;
}

}  // namespace

RunResult runBalance(Run& run) {
  const Options& o = run.options();
  if (o.targets.empty()) {
    return refuse(2,
                  "balance needs targets: give them in the configuration file's [targets], "
                  "like \"work:*\" = \"8h per weekday\"");
  }
  // The targets count the time as credited, at every level of a tag: the heading says no other.
  run.context.options.roundSeconds = 0;
  run.context.options.depth = 0;
  const ReportContext& c = run.context;
  TargetDone totals(o.targets, c.range, c.rule, c.filter);
  if (auto error = replayEventlog(run, totals, o.countRunning)) return refuse(*error);
  const std::optional<Day> first = totals.firstEvent();
  const BalanceDays span = balanceDays(run.context.range, run.context.today, first);
  const auto all = balances(totals, o.targets, o.daysOff, span, o.weekStart);
  if (o.format != Format::table) {
    run.out.text() += renderRecords(balanceRecords(run, all), o.format);
    return done(run);
  }
  run.out.text() += balanceTable(run, all) + balanceNotes(c.range, c.today, span, first, o.daysOff);
  return done(run);
}

}  // namespace lomvar::report
