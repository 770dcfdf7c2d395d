#include "report/time_order.h"

#include <algorithm>

namespace lomvar::report {
namespace {

bool earlier(int64_t aSeconds, int32_t aNanos, int64_t bSeconds, int32_t bNanos) {
  return aSeconds != bSeconds ? aSeconds < bSeconds : aNanos < bNanos;
}

}  // namespace

uint32_t TimeOrder::intern(std::string_view name) {
  auto [at, added] =
      nameIndex_.try_emplace(std::string(name), static_cast<uint32_t>(names_.size()));
  if (added) names_.emplace_back(name);
  return at->second;
}

void TimeOrder::add(int64_t line, const Event& e) {
  const Instant& t = e.eventTimestamp;
  events_.push_back(
      {t.unixSeconds, t.nanos, t.offsetSeconds, line, intern(e.name), t.local, false});
}

void TimeOrder::resolveUndos() {
  const auto undo = nameIndex_.find(std::string(kUndoTag));
  if (undo == nameIndex_.end()) return;
  UndoRule rule;
  for (const Kept& k : events_) rule.note(k.line, instantOf(k), k.name == undo->second);
  for (const Kept& k : events_) {
    rule.place(k.line, instantOf(k), k.name, k.name == undo->second);
  }
  rule.resolve(intern(""));
  undos_ = rule.undos();
  const std::vector<int64_t>& dead = rule.deadLines();
  std::erase_if(
      events_, [&](const Kept& k) { return std::binary_search(dead.begin(), dead.end(), k.line); });
}

Instant TimeOrder::instantOf(const Kept& k) const {
  Instant t;
  t.unixSeconds = k.unixSeconds;
  t.nanos = k.nanos;
  t.offsetSeconds = k.offsetSeconds;
  t.local = k.local;
  return t;
}

void TimeOrder::sort(const Instant& now) {
  resolveUndos();
  // Back-dated: earlier than an event on an earlier line that is not in the future.
  const Kept* latest = nullptr;
  for (const Kept& k : events_) {
    if (latest != nullptr && earlier(k.unixSeconds, k.nanos, latest->unixSeconds, latest->nanos)) {
      backdated_.emplace(k.line, std::make_pair(latest->line, instantOf(*latest)));
    }
    const bool future = earlier(now.unixSeconds, now.nanos, k.unixSeconds, k.nanos);
    if (!future && (latest == nullptr ||
                    !earlier(k.unixSeconds, k.nanos, latest->unixSeconds, latest->nanos))) {
      latest = &k;
    }
  }
  std::stable_sort(events_.begin(), events_.end(), [](const Kept& a, const Kept& b) {
    return earlier(a.unixSeconds, a.nanos, b.unixSeconds, b.nanos);
  });
  for (std::size_t i = 0; i + 1 < events_.size(); ++i) {
    const Kept& next = events_[i + 1];
    events_[i].superseded =
        events_[i].unixSeconds == next.unixSeconds && events_[i].nanos == next.nanos;
  }
}

void TimeOrder::forEachEvent(const EventFunction& onEvent,
                             const EventFunction& onSuperseded) const {
  Event e;
  for (const Kept& k : events_) {
    e.name = names_[k.name];
    e.eventTimestamp = instantOf(k);
    (k.superseded ? onSuperseded : onEvent)(k.line, e);
  }
}

void TimeOrder::forEachCorrection(
    const std::function<void(const Correction& c)>& onCorrection) const {
  for (std::size_t i = 0; i < events_.size(); ++i) {
    const Kept& k = events_[i];
    if (k.superseded) continue;
    // An event before it at the same instant is superseded by it (the sort keeps file order).
    const bool replaces = i > 0 && events_[i - 1].superseded;
    const auto back = backdated_.find(k.line);
    if (!replaces && back == backdated_.end()) continue;
    Correction c;
    c.line = k.line;
    c.tag = names_[k.name];
    c.from = instantOf(k);
    if (i + 1 < events_.size()) c.to = instantOf(events_[i + 1]);
    // Without it, the event before it in time order would run on: the one it supersedes, or the
    // one before (which is not superseded, being at another instant).
    if (i > 0) c.before = names_[events_[i - 1].name];
    if (replaces) c.replaces = events_[i - 1].line;
    if (back != backdated_.end()) {
      c.backdatedBehind = back->second.first;
      c.behindTime = back->second.second;
    }
    onCorrection(c);
  }
}

}  // namespace lomvar::report

namespace lomvar::report {

void TimeOrder::forEachUndo(const std::function<void(const Undo& u)>& onUndo) const {
  for (const UndoOutcome& o : undos_) {
    Undo u;
    u.line = o.line;
    u.at = o.at;
    if (o.takesBack > 0) {
      u.takesBack = o.takesBack;
      u.takenTag = names_[o.takenName];
      u.takenAt = o.takenAt;
      u.resumed = names_[o.resumed];
      u.resume = o.resume;
    }
    onUndo(u);
  }
}

}  // namespace lomvar::report
