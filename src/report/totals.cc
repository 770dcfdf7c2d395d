/*
 * Adds up credited seconds per tag and period. Intervals and state tables both end in addDay,
 * which drops days outside the range, has tagIndex turn the tag into a cell index, and adds to the
 * period's cell and the day's total. Indexes follow arrival order until finish sorts the tags and
 * renumbers cells and lookup maps together, so read tags() and periods() after it.
 */
#include "report/totals.h"

#include <algorithm>
#include <numeric>

#include "report/tag_levels.h"

namespace lomvar::report {
namespace {

// Adds as unsigned because signed overflow is undefined: INT64_MAX plus 1 gives INT64_MIN.
int64_t wrappingAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

}  // namespace

void Cell::add(int64_t s, int64_t r) {
  seconds = wrappingAdd(seconds, s);
  rounded = wrappingAdd(rounded, r);
  credited = true;
}

Totals::Totals(TotalsSetup setup) : setup_(std::move(setup)) {}

int Totals::tagIndex(std::string_view tag) {
  // An empty lastTag_ means nothing is remembered, so an empty tag takes the map lookup instead of
  // a stale lastIndex_.
  if (!lastTag_.empty() && tag == lastTag_) return lastIndex_;
  auto it = index_.find(std::string(tag));
  int index;
  if (it != index_.end()) {
    index = it->second;
  } else {
    // The -1 is stored too, so the filter is asked once per distinct tag.
    index = -1;
    if (setup_.filter.admits(tag)) {
      const std::string_view cut = tagAtDepth(tag, setup_.depth);
      // emplace keeps an existing entry: at depth 2, client:acme:web may get index 0, and
      // client:acme:api then finds client:acme and shares 0.
      const auto [at, added] = shown_.emplace(std::string(cut), static_cast<int>(tags_.size()));
      if (added) tags_.emplace_back(cut);
      index = at->second;
    }
    index_.emplace(std::string(tag), index);
    sorted_ = false;
  }
  lastTag_ = tag;
  lastIndex_ = index;
  return index;
}

Day Totals::periodOf(Day day) const {
  switch (setup_.period) {
    case Period::day:
      return day;
    case Period::week:
      return weekStartOf(day, setup_.weekStart);
    case Period::month:
      return monthStartOf(day);
    case Period::whole:
      return 0;
  }
  return day;
}

void Totals::addDay(std::string_view tag, Day day, int64_t seconds) {
  // Checked before tagIndex, so a tag seen only outside the range never enters tags_.
  if (!setup_.range.holds(day)) return;
  const int index = tagIndex(tag);
  if (index < 0) return;
  // Consecutive intervals mostly fall on the same day: the last day's entries are kept at hand.
  if (day != lastDay_ || lastCells_ == nullptr) {
    // Reached only past the range and filter, so operator[] creates no period without a credited
    // cell.
    lastCells_ = &periods_[periodOf(day)];
    lastDayTotal_ = &dayTotals_[day];
    lastDay_ = day;
  }
  std::vector<Cell>& cells = *lastCells_;
  if (cells.size() <= static_cast<std::size_t>(index)) cells.resize(index + 1);
  cells[index].add(seconds, setup_.rounding.apply(seconds));
  *lastDayTotal_ = wrappingAdd(*lastDayTotal_, seconds);
}

void Totals::interval(const Interval& interval) {
  creditInterval(interval, setup_.rule,
                 [&](Day day, int64_t seconds) { addDay(interval.tag, day, seconds); });
}

bool Totals::addStateTable(const StateTable& table) {
  for (const auto& [tag, days] : table) {
    for (const auto& [key, seconds] : days) {
      const auto day = dayFromKey(key);
      // Days credited before the bad key stay in the totals.
      if (!day) return false;
      addDay(tag, *day, seconds);
    }
  }
  return true;
}

void Totals::finish() {
  if (sorted_) return;
  // Tags are kept in arrival order while cells are filled; order them by name once, moving
  // every period's cells along.
  std::vector<int> order(tags_.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) { return tags_[a] < tags_[b]; });
  std::vector<std::string> tags;
  // With tags c, a, b, order is 1, 2, 0 and moved is 2, 0, 1.
  std::vector<int> moved(tags_.size());  // old index to new
  for (int i : order) {
    moved[i] = static_cast<int>(tags.size());
    tags.push_back(tags_[i]);
  }
  for (auto& [period, cells] : periods_) {
    std::vector<Cell> ordered(tags_.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
      // A period's vector may end before this tag's index; its cell then stays uncredited.
      if (static_cast<std::size_t>(order[k]) < cells.size()) ordered[k] = cells[order[k]];
    }
    // Assigns into the same map node, so lastCells_ stays valid if filling goes on.
    cells = std::move(ordered);
  }
  tags_ = std::move(tags);
  for (auto& [tag, index] : index_) {
    if (index >= 0) index = moved[index];
  }
  for (auto& [tag, index] : shown_) index = moved[index];
  // lastIndex_ still holds the old numbering, so the remembered tag must go.
  lastTag_.clear();
  sorted_ = true;
}

Cell Totals::grandTotal() const {
  Cell total;
  for (const auto& [period, cells] : periods_) {
    for (const Cell& c : cells) {
      // Without credited cells the total's own credited flag stays false.
      if (c.credited) total.add(c.seconds, c.rounded);
    }
  }
  return total;
}

int64_t Totals::daysWithTime() const {
  return std::count_if(dayTotals_.begin(), dayTotals_.end(),
                       [](const auto& d) { return d.second > 0; });
}

}  // namespace lomvar::report
