// The balance of each target (targets.h) over a range, week by week: what the target wants on
// the week's days that count, what its tags got, the difference and the running balance from the
// range's first day. The days that count are those of the range up to today (a day after today
// wants nothing yet), from the first event on where the range begins with the events; a day off
// wants nothing. The tags a target's glob matches are matched as credited, whatever --depth. Pure;
// thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/targets.h"
#include "report/totals.h"

namespace lomvar::report {

struct BalanceWeek {
  Day first = 0;  // the week's first day
  Day from = 0;   // the first and last of its days that count
  Day to = 0;
  int64_t wanted = 0, done = 0;
  int64_t balance = 0;  // the differences (done - target) up to this week's end
  int64_t daysOff = 0;  // days off among its days that count
};

struct TargetBalance {
  const Target* target = nullptr;
  std::vector<BalanceWeek> weeks;
  int64_t wanted = 0, done = 0;  // over all the weeks
};

// The days whose targets count: from and to, inclusive; none when to < from.
struct BalanceDays {
  Day from = 0, to = -1;
  bool empty() const { return to < from; }
};

// The days of range that count for a balance on today, the first event having been on
// firstEvent (none: there is none).
BalanceDays balanceDays(const DateRange& range, Day today, std::optional<Day> firstEvent);

// The seconds that target's tags got on each day of days, from the day-by-day totals (depth 0),
// index 0 for days.from.
std::vector<int64_t> doneByDay(const Totals& days, const Target& target, const BalanceDays& span);

// Each target's balance over days, in weeks that begin on start.
std::vector<TargetBalance> balances(const Totals& days, const std::vector<Target>& targets,
                                    const DaysOff& off, const BalanceDays& span, WeekStart start);

// What goes under a balance, a line each: the days off among days, that days after today want
// nothing yet (where range runs past it), and that range starts before the first event.
std::string balanceNotes(const DateRange& range, Day today, const BalanceDays& span,
                         std::optional<Day> firstEvent, const DaysOff& off);

}  // namespace lomvar::report
