// The balance of each target (targets.h) over a range, week by week: what the target wants on
// the week's days that count, what its tags got, the difference and the running balance from the
// range's first day. The days that count are those of the range up to today (a day after today
// wants nothing yet), from the first event on where the range begins with the events; a day off
// wants nothing. The tags a target's glob matches are matched as credited, whatever --depth.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/crediting.h"
#include "report/file_source.h"
#include "report/range.h"
#include "report/tag_filter.h"
#include "report/targets.h"

namespace lomvar::report {

struct BalanceWeek {
  Day first = 0;  // the week's first day
  Day from = 0;   // the first and last of its days that count
  Day to = 0;
  int64_t wanted = 0, done = 0;
  int64_t balance = 0;  // the differences (done - target) up to this week's end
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

// What each target's tags got, day by day, as the replay credits it under the day rule, in the
// range and through the filter; and the day of the earliest event. Not thread-safe.
class TargetDone : public ReplaySink {
 public:
  TargetDone(const std::vector<Target>& targets, DateRange range, DayRule rule, TagFilter filter);

  void interval(const Interval& interval) override;
  void event(int64_t line, const Event& e) override;

  // The seconds that the tags of target (its index) got on day.
  int64_t on(std::size_t target, Day day) const;
  std::optional<Day> firstEvent() const { return firstEvent_; }

 private:
  const std::vector<std::size_t>& targetsOf(std::string_view tag);

  const std::vector<Target>& targets_;
  DateRange range_;
  DayRule rule_;
  TagFilter filter_;
  std::unordered_map<std::string, std::vector<std::size_t>> matched_;  // tag to its targets
  std::string lastTag_;
  const std::vector<std::size_t>* lastTargets_ = nullptr;
  std::vector<std::map<Day, int64_t>> done_;  // per target
  Day lastDay_ = 0;
  std::vector<int64_t*> dayEntries_;  // each target's entry of lastDay_
  std::optional<Day> firstEvent_;
};

// Each target's balance over days, in weeks that begin on start.
std::vector<TargetBalance> balances(const TargetDone& done, const std::vector<Target>& targets,
                                    const DaysOff& off, const BalanceDays& span, WeekStart start);

// What goes under a balance, a line each: the days off among days, that days after today want
// nothing yet (where range runs past it), and that range starts before the first event.
std::string balanceNotes(const DateRange& range, Day today, const BalanceDays& span,
                         std::optional<Day> firstEvent, const DaysOff& off);

}  // namespace lomvar::report
