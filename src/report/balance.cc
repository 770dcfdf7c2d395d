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

TargetDone::TargetDone(const std::vector<Target>& targets, DateRange range, DayRule rule,
                       TagFilter filter)
    : targets_(targets),
      range_(std::move(range)),
      rule_(rule),
      filter_(std::move(filter)),
      done_(targets.size()) {}

const std::vector<std::size_t>& TargetDone::targetsOf(std::string_view tag) {
  if (lastTargets_ != nullptr && tag == lastTag_) return *lastTargets_;
  auto it = matched_.find(std::string(tag));
  if (it == matched_.end()) {
    std::vector<std::size_t> of;
    if (filter_.admits(tag)) {
      for (std::size_t k = 0; k < targets_.size(); ++k) {
        if (globMatches(targets_[k].glob, tag)) of.push_back(k);
      }
    }
    it = matched_.emplace(std::string(tag), std::move(of)).first;
  }
  lastTag_ = tag;
  lastTargets_ = &it->second;
  return it->second;
}

void TargetDone::interval(const Interval& interval) {
  const std::vector<std::size_t>& of = targetsOf(interval.tag);
  if (of.empty()) return;
  creditInterval(interval, rule_, [&](Day day, int64_t seconds) {
    if (!range_.holds(day)) return;
    // Consecutive intervals mostly fall on one day: its entries are kept at hand (map nodes stay
    // where they are).
    if (day != lastDay_ || dayEntries_.empty()) {
      dayEntries_.clear();
      for (auto& perTarget : done_) dayEntries_.push_back(&perTarget[day]);
      lastDay_ = day;
    }
    for (std::size_t k : of) *dayEntries_[k] += seconds;
  });
}

void TargetDone::event(int64_t, const Event& e) {
  const Day day = creditDay(e.eventTimestamp, rule_);
  if (!firstEvent_ || day < *firstEvent_) firstEvent_ = day;
}

int64_t TargetDone::on(std::size_t target, Day day) const {
  const auto it = done_[target].find(day);
  return it == done_[target].end() ? 0 : it->second;
}

std::vector<TargetBalance> balances(const TargetDone& done, const std::vector<Target>& targets,
                                    const DaysOff& off, const BalanceDays& span, WeekStart start) {
  std::vector<TargetBalance> out;
  for (std::size_t k = 0; k < targets.size(); ++k) {
    const Target& target = targets[k];
    TargetBalance b;
    b.target = &target;
    int64_t balance = 0;
    for (Day first = span.empty() ? 0 : weekStartOf(span.from, start);
         !span.empty() && first <= span.to; first += 7) {
      BalanceWeek w;
      w.first = first;
      w.from = std::max(first, span.from);
      w.to = std::min(first + 6, span.to);
      for (Day d = w.from; d <= w.to; ++d) {
        w.wanted += targetOn(target, d, off);
        w.done += done.on(k, d);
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
