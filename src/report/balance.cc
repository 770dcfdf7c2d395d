#include "report/balance.h"

#include <algorithm>

#include <fmt/format.h>

#include "report/tag_levels.h"

namespace lomvar::report {

BalanceDays balanceDays(const DateRange& range, Day today, std::optional<Day> firstEvent) {
  BalanceDays d;
  if (range.openStart()) {
    if (!firstEvent) return d;
    d.from = *firstEvent;
  } else {
    d.from = range.from;
  }
  d.to = range.all ? today : std::min(range.to, today);
  return d;
}

std::vector<int64_t> doneByDay(const Totals& days, const Target& target, const BalanceDays& span) {
  std::vector<int64_t> out(span.empty() ? 0 : static_cast<std::size_t>(span.to - span.from + 1));
  std::vector<bool> matched;
  for (const std::string& tag : days.tags()) matched.push_back(globMatches(target.glob, tag));
  for (auto it = days.periods().lower_bound(span.from);
       it != days.periods().end() && it->first <= span.to; ++it) {
    int64_t& sum = out[static_cast<std::size_t>(it->first - span.from)];
    for (std::size_t t = 0; t < it->second.size(); ++t) {
      if (matched[t] && it->second[t].credited) sum += it->second[t].seconds;
    }
  }
  return out;
}

std::vector<TargetBalance> balances(const Totals& days, const std::vector<Target>& targets,
                                    const DaysOff& off, const BalanceDays& span, WeekStart start) {
  std::vector<TargetBalance> out;
  for (const Target& target : targets) {
    TargetBalance b;
    b.target = &target;
    const std::vector<int64_t> done = doneByDay(days, target, span);
    int64_t balance = 0;
    for (Day first = span.empty() ? 0 : weekStartOf(span.from, start);
         !span.empty() && first <= span.to; first += 7) {
      BalanceWeek w;
      w.first = first;
      w.from = std::max(first, span.from);
      w.to = std::min(first + 6, span.to);
      for (Day d = w.from; d <= w.to; ++d) {
        w.wanted += targetOn(target, d, off);
        w.done += done[static_cast<std::size_t>(d - span.from)];
        w.daysOff += off.days.count(d) != 0 ? 1 : 0;
      }
      balance += w.done - w.wanted;
      w.balance = balance;
      b.wanted += w.wanted;
      b.done += w.done;
      b.weeks.push_back(w);
    }
    out.push_back(std::move(b));
  }
  return out;
}

std::string balanceNotes(const DateRange& range, Day today, const BalanceDays& span,
                         std::optional<Day> first, const DaysOff& off) {
  std::string out;
  std::string days;
  for (Day d : off.days) {
    if (d >= span.from && d <= span.to) days += (days.empty() ? "" : ", ") + isoDate(d);
  }
  if (!days.empty()) out += "Days off, with no target: " + days + ".\n";
  if (!range.all && range.to > today) {
    out += "Counted up to today, " + isoDate(today) + ": the days after it want nothing yet.\n";
  }
  if (!range.openStart() && (!first || range.from < *first)) {
    out += first ? fmt::format(
                       "The range starts on {}, before the first event ({}): its days "
                       "before that want their targets too (--from {} starts there).\n",
                       isoDate(range.from), isoDate(*first), isoDate(*first))
                 : "The event log holds no event: every day of the range wants its target.\n";
  }
  return out;
}

}  // namespace lomvar::report
