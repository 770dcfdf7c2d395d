#include "report/undo_rule.h"

#include <algorithm>
#include <numeric>
#include <optional>

namespace lomvar::report {

void UndoRule::note(int64_t line, const Instant& at, bool isUndo) {
  if (isUndo) markers_.push_back({line, momentOf(at)});
}

void UndoRule::startPlacing() {
  placing_ = true;
  std::vector<std::size_t> order(markers_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return markers_[a].at < markers_[b].at; });
  rank_.resize(markers_.size());
  for (std::size_t r = 0; r < order.size(); ++r) {
    byTime_.push_back(markers_[order[r]].at);
    rank_[order[r]] = r;
  }
  tree_.assign(markers_.size(), Candidate{});
  before_.assign(markers_.size(), Candidate{});
}

void UndoRule::place(int64_t line, const Instant& at, uint32_t name, bool isUndo) {
  if (!placing_) startPlacing();
  const Moment m = momentOf(at);
  if (std::binary_search(byTime_.begin(), byTime_.end(), m)) {
    members_.push_back({line, at, m, name, isUndo ? State::undo : State::live});
    if (isUndo && nextMarker_ < markers_.size()) {
      // The latest line outside the undos' instants that came before this one in the file and
      // lies before its instant: the largest of the tree's entries up to its place.
      Candidate best;
      for (auto j = static_cast<int64_t>(rank_[nextMarker_]); j >= 0; j = (j & (j + 1)) - 1) {
        best = std::max(best, tree_[static_cast<std::size_t>(j)]);
      }
      before_[nextMarker_++] = best;
    }
    return;
  }
  // A candidate for every undo event at a later instant: the tree's entries from the first of
  // them on.
  const Candidate c{m, line, name};
  for (auto i = static_cast<std::size_t>(std::upper_bound(byTime_.begin(), byTime_.end(), m) -
                                         byTime_.begin());
       i < tree_.size(); i |= i + 1) {
    tree_[i] = std::max(tree_[i], c);
  }
}

namespace {

template <class M>
bool isLive(const M& m) {
  return m.state == decltype(m.state)::live;
}

}  // namespace

uint32_t UndoRule::resumedName(std::size_t k, std::size_t first, std::size_t taken,
                               uint32_t emptyName) const {
  // What ran before it: an earlier line at the same instant, else the latest line before the
  // undo event that lies before that instant.
  for (std::size_t i = taken; i > first; --i) {
    if (isLive(members_[i - 1])) return members_[i - 1].name;
  }
  Candidate best = before_[k];
  for (std::size_t i = first; i > 0; --i) {
    const Member& m = members_[i - 1];
    if (m.line < markers_[k].line && isLive(m)) {
      best = std::max(best, Candidate{m.moment, m.line, m.name});
      break;
    }
  }
  return best.line > 0 ? best.name : emptyName;
}

UndoOutcome UndoRule::resolveMarker(std::size_t k, uint32_t emptyName) {
  const Marker& u = markers_[k];
  const auto first = static_cast<std::size_t>(
      std::lower_bound(members_.begin(), members_.end(), u.at,
                       [](const Member& m, const Moment& at) { return m.moment < at; }) -
      members_.begin());
  std::size_t last = first;  // one past the members at the undo's instant, in line order
  while (last < members_.size() && members_[last].moment == u.at) ++last;
  UndoOutcome out;
  out.line = u.line;
  std::size_t self = first;
  while (self < last && members_[self].line != u.line) ++self;
  if (self < last) out.at = members_[self].at;
  // The latest line before the undo event at its instant that is not taken back yet.
  std::size_t taken = self;
  while (taken > first && !isLive(members_[taken - 1])) --taken;
  if (taken == first) return out;
  Member& x = members_[--taken];
  x.state = State::takenBack;
  out.takesBack = x.line;
  out.takenAt = x.at;
  out.takenName = x.name;
  out.resumed = resumedName(k, first, taken, emptyName);
  for (std::size_t i = self + 1; i < last; ++i) {
    Member& m = members_[i];
    if (isLive(m) && m.name == out.resumed) {
      m.state = State::resume;
      out.resume = m.line;
      break;
    }
  }
  return out;
}

void UndoRule::resolve(uint32_t emptyName) {
  std::stable_sort(members_.begin(), members_.end(),
                   [](const Member& a, const Member& b) { return a.moment < b.moment; });
  for (std::size_t k = 0; k < markers_.size(); ++k) undos_.push_back(resolveMarker(k, emptyName));
  for (const Member& m : members_) {
    if (!isLive(m)) dead_.push_back(m.line);
  }
  std::sort(dead_.begin(), dead_.end());
}

}  // namespace lomvar::report
