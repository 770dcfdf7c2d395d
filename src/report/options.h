// What one run of the report tool is asked to do, as read from its command line. Plain value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/calendar.h"
#include "report/rates.h"
#include "report/targets.h"

namespace lomvar::report {

enum class Format { table, csv, tsv, json, ics, html };
enum class RoundMode { up, nearest, down };
// What invoice rounds to the step of --round: each interval, each line's total of a day, or each
// line's total over the range.
enum class RoundPer { interval, day, range };
// The order in which the events are credited: the file's (the service's, the order they arrived
// in) or their times' (a back-dated event corrects the past; time_order.h).
enum class Order { file, time };

struct Options {
  std::string command = "summary";  // the name of a row of the command table (commands.h)
  std::string range;                // a range's name; empty: this week
  std::string from, to;             // --from/--to, ISO dates
  std::string eventlog;             // --eventlog or LOMVAR_EVENTLOG; empty: look in the places
  std::vector<std::string> eventlogPlaces;  // where to look when eventlog is empty, in order
  std::string url;                          // --url: a running service instead of the file
  std::vector<std::string> tags;            // --tag globs: only tags that match one
  std::vector<std::string> excludes;        // --exclude globs: no tag that matches one
  Format format = Format::table;
  Order order = Order::time;  // --order, or the file's order; the run resolves it (context.h)
  bool orderGiven = false;    // --order was given on the command line
  bool splitDays = false;     // cut intervals at midnight
  std::string zone;           // --tz: days in this IANA zone
  bool countRunning = false;  // --now: the running activity counts up to now
  WeekStart weekStart = WeekStart::monday;
  int64_t roundSeconds = 0;  // --round, per interval; 0: none
  RoundMode roundMode = RoundMode::up;
  int64_t longIntervalSeconds = 12 * 3600;  // check, now: longer is a forgotten stop
  std::string output;  // html, invoice's page, buttons: the file to write; empty: standard output
  std::size_t depth = 0;                   // --depth: the levels of a tag kept; 0: all
  RoundPer roundPer = RoundPer::interval;  // invoice: --round-per
  // From the configuration file's sections (ledger_config.h), and the file they came from: the
  // targets and days off of balance and the html page, the rates of invoice.
  std::vector<Target> targets;
  DaysOff daysOff;
  std::vector<Rate> rates;
  std::string rulesFile;
};

}  // namespace lomvar::report
