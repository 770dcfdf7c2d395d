// The function of each row of the command table (commands.h): each runs one command on the run's
// context and writes its report to the run's output. Not thread-safe (one run at a time).
#pragma once

#include "report/run.h"

namespace lomvar::report {

// From the totals (totals_runs.cc): each tag's total; the timesheets; the html page.
RunResult runSummary(Run& run);
RunResult runDays(Run& run);
RunResult runWeeks(Run& run);
RunResult runMonths(Run& run);
RunResult runHtml(Run& run);

// From the events (event_runs.cc): the intervals; the running activity; check; reconcile.
RunResult runLog(Run& run);
RunResult runNow(Run& run);
RunResult runCheck(Run& run);
RunResult runReconcile(Run& run);

// Each target's week-by-week balance (balance_run.cc); the invoice at the rates (invoice_run.cc).
RunResult runBalance(Run& run);
RunResult runInvoice(Run& run);

// The page of buttons for a phone (buttons_run.cc).
RunResult runButtons(Run& run);

}  // namespace lomvar::report
