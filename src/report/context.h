// What every command and output format of a run knows besides its rows: the options, and what
// the run resolved from them once, before the command runs (the range, the order the events are
// credited in, the day rule and the tag filter); what the replay saw (the running activity); the
// moment taken as now and today's date, whether colour is on and how wide the terminal is. The
// commands read these, not the options they come from. Plain value.
#pragma once

#include <string>

#include "report/crediting.h"
#include "report/file_source.h"
#include "report/options.h"
#include "report/range.h"
#include "report/tag_filter.h"
#include "time/instant.h"

namespace lomvar::report {

struct ReportContext {
  Options options;
  DateRange range;
  // The order the events are credited in: --order, else file order where the run compares with
  // the service (--url, reconcile), else the configuration file's or time order.
  Order order = Order::time;
  DayRule rule;      // --tz and --split-days
  TagFilter filter;  // --tag and --exclude
  ReplayFacts facts;
  std::string eventlog;      // the event log read, once located
  bool fromService = false;  // totals from --url: nothing is known about the running activity
  Instant now;
  Day today = 0;  // the date of now under the run's day rule
  bool color = false;
  std::size_t width = 100;  // the terminal's columns, for tables that must fit
};

// The heading line of a table: the title, the range, the order the events are credited in
// ("events in file order", "events in time order"), and each option that changes the view
// ("days split at midnight", "days in Asia/Kolkata", "running activity counted up to now",
// "each interval rounded up to 15m", the tag filters), separated by " · ".
std::string heading(const ReportContext& context, const std::string& title);

// The line that shows the running activity apart, "" when there is none, it is counted, the
// range does not hold today or the filter leaves its tag out:
//   Running, not counted: coding since 2026-12-19T13:15:00+01:00 (1:05 so far)
std::string runningNote(const ReportContext& context);

}  // namespace lomvar::report
