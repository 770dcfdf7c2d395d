/*
 * Merges two streams into one sequence ordered by time and then by line: the lines already in
 * order, fed in again through replay, and those in kept_, sorted by prepare. Both passes let
 * outOfPlace decide which stream a line belongs to, so its state must develop the same way twice.
 * Events leave through emit, which holds one back in Merge::pending until its successor is known;
 * passOn then reports it as superseded or as an event, perhaps with a correction. handAll takes
 * the same path over kept_ alone.
 */
#include "report/time_order.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace lomvar::report {
namespace {

// Marks a kept event that is not back-dated. Zero would not do, as it is a valid index into
// behind_.
constexpr uint32_t kNotBehind = std::numeric_limits<uint32_t>::max();

// Lines are distinct, so no two events compare equal and an unstable sort still has just one
// result.
bool before(const Moment& a, int64_t aLine, const Moment& b, int64_t bLine) {
  return a != b ? a < b : aLine < bLine;
}

}  // namespace

TimeOrder::TimeOrder(const Instant& now, bool rereads) : now_(now), rereads_(rereads) {}

uint32_t TimeOrder::intern(const std::string& name) {
  // An unordered_map never moves its keys, even when it rehashes, so the pointers in names_ stay
  // valid as it grows.
  auto [at, added] = nameIndex_.try_emplace(name, static_cast<uint32_t>(names_.size()));
  if (added) names_.push_back(&at->first);
  return at->second;
}

int64_t TimeOrder::packWord(const Instant& t) {
  // Offsets are written in whole minutes, at most 99:59 either way: 14 bits.
  const auto minutes = static_cast<uint64_t>(t.offsetSeconds / 60) & 0x3fff;
  // The masked offset survives as two's complement: -90 minutes become 16294, and unpackInstant
  // sees bit 0x2000 set and subtracts 16384 to get -90 again.
  return static_cast<int64_t>(static_cast<uint64_t>(t.unixSeconds) << 24 | minutes << 1 |
                              (t.local ? 1 : 0));
}

Instant TimeOrder::unpackInstant(int64_t word, uint32_t nanos) {
  Instant t;
  // The shift keeps the sign, so times before 1970 come back negative.
  t.unixSeconds = word >> 24;
  t.nanos = static_cast<int32_t>(nanos);
  auto minutes = static_cast<int32_t>((word >> 1) & 0x3fff);
  if (minutes & 0x2000) minutes -= 0x4000;
  t.offsetSeconds = minutes * 60;
  t.local = (word & 1) != 0;
  return t;
}

TimeOrder::Kept TimeOrder::pack(int64_t line, const Event& e, uint32_t behind) {
  if (line > std::numeric_limits<uint32_t>::max()) tooManyLines_ = true;
  return {packWord(e.eventTimestamp), static_cast<uint32_t>(e.eventTimestamp.nanos), intern(e.name),
          static_cast<uint32_t>(line), behind};
}

Event TimeOrder::unpack(const Kept& k) const {
  Event e;
  e.name = *names_[k.name];
  e.eventTimestamp = unpackInstant(k.word, k.nanos);
  return e;
}

// Only a line that is in place moves latest_ on; otherwise a single future event would make the
// ordinary lines after it look back-dated. A time equal to latest_ is in place, as the later line
// follows anyway.
bool TimeOrder::outOfPlace(const Instant& at, int64_t line) {
  const Moment m = momentOf(at);
  if (momentOf(now_) < m) return true;               // in the future
  if (latestLine_ != 0 && m < latest_) return true;  // back-dated
  latest_ = m;
  latestLine_ = line;
  latestAt_ = at;
  return false;
}

void TimeOrder::hash(uint64_t& h, int64_t line, const Event& e) const {
  const auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
    h ^= h >> 29;
  };
  const Instant& t = e.eventTimestamp;
  mix(static_cast<uint64_t>(line));
  mix(static_cast<uint64_t>(t.unixSeconds));
  // The offset goes through uint32_t so that a negative one does not spread its sign over the
  // nanoseconds in the upper half.
  mix(static_cast<uint64_t>(t.nanos) << 32 | static_cast<uint32_t>(t.offsetSeconds));
  mix(t.local ? 1 : 0);
  for (std::size_t i = 0; i < e.name.size(); i += 8) {
    uint64_t v = 0;
    std::memcpy(&v, e.name.data() + i, std::min<std::size_t>(8, e.name.size() - i));
    mix(v);
  }
  // The last piece of a name is padded with zero bytes, so the length is mixed in to tell a short
  // name from one that ends in such bytes.
  mix(e.name.size());
}

void TimeOrder::note(int64_t line, const Event& e) {
  ++noted_;
  if (rereads_) hash(noteHash_, line, e);  // compared with the replay's only then
  const int64_t behindLine = latestLine_;
  const Instant behindAt = latestAt_;
  const bool backdated = latestLine_ != 0 && momentOf(e.eventTimestamp) < latest_;
  const bool out = outOfPlace(e.eventTimestamp, line);
  undoRule_.note(line, e.eventTimestamp, e.name == kUndoTag);
  if (rereads_ && !out) return;
  uint32_t behind = kNotBehind;
  if (backdated) {
    if (behind_.empty() || behind_.back().line != behindLine) {
      behind_.push_back({packWord(behindAt), static_cast<uint32_t>(behindAt.nanos),
                         static_cast<uint32_t>(behindLine)});
    }
    behind = static_cast<uint32_t>(behind_.size() - 1);
  }
  kept_.push_back(pack(line, e, behind));
}

void TimeOrder::place(int64_t line, const Event& e) {
  undoRule_.place(line, e.eventTimestamp, intern(e.name), e.name == kUndoTag);
}

void TimeOrder::resolveUndos() {
  if (!rereads_) {
    // Every event is kept, in file order still: the second pass is over them.
    for (const Kept& k : kept_) {
      const Event e = unpack(k);
      undoRule_.place(k.line, e.eventTimestamp, k.name, e.name == kUndoTag);
    }
  }
  undoRule_.resolve(intern(std::string()));
  // A copy is sorted, because forEachUndo still needs the rule's own list in file order. Time
  // order lets emitUndosBefore walk it with one index.
  undos_ = undoRule_.undos();
  std::stable_sort(undos_.begin(), undos_.end(), [](const UndoOutcome& a, const UndoOutcome& b) {
    return momentOf(a.at) < momentOf(b.at);
  });
  // Both the binary search here and the forward walk in replay need these lines in ascending
  // order. Lines that were not kept are dropped in replay instead.
  const std::vector<int64_t>& dead = undoRule_.deadLines();
  std::erase_if(kept_, [&](const Kept& k) {
    return std::binary_search(dead.begin(), dead.end(), static_cast<int64_t>(k.line));
  });
}

void TimeOrder::prepare() {
  // Has to come before the sort: when every event is kept, resolveUndos walks kept_ in file order.
  if (undoRule_.any()) resolveUndos();
  // By time, then line: the order of a stable sort, without its buffer as large as the events.
  std::sort(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) {
    return before(a.moment(), a.line, b.moment(), b.line);
  });
  // The last pass places the lines anew.
  latestLine_ = 0;
}

void TimeOrder::replay(int64_t line, const Event& e, const Handlers& handlers) {
  // noted_ is a count used as the last line's number, which requires lines numbered from 1 without
  // gaps.
  if (line > noted_) return;  // appended since the first pass
  ++replayed_;
  // Hashed before any line is skipped, so that the kept and taken-back ones are compared with the
  // first pass too.
  hash(replayHash_, line, e);
  if (outOfPlace(e.eventTimestamp, line)) return;  // kept
  const std::vector<int64_t>& dead = undoRule_.deadLines();
  while (merge_.nextDead < dead.size() && dead[merge_.nextDead] < line) ++merge_.nextDead;
  if (merge_.nextDead < dead.size() && dead[merge_.nextDead] == line) return;
  const Moment m = momentOf(e.eventTimestamp);
  // Kept events that sort before this line go first. One at the same instant goes first only if
  // its line is earlier, so that the later line wins.
  emitKeptBefore(merge_, m, line, handlers);
  Entry entry;
  entry.e = e;
  entry.line = line;
  entry.moment = m;
  emit(merge_, std::move(entry), handlers);
}

void TimeOrder::finish(const Handlers& handlers) {
  // By now replay has handed events on already, so a caller has to look at differs() before
  // relying on them.
  if (rereads_ && (replayed_ != noted_ || replayHash_ != noteHash_)) {
    differs_ = "its lines are not the same from one read to the next";
  }
  emitKeptBefore(merge_, {std::numeric_limits<int64_t>::max(), std::numeric_limits<int32_t>::max()},
                 std::numeric_limits<int64_t>::max(), handlers);
  if (merge_.pending) passOn(merge_, nullptr, handlers);
  // Needed when no event is left pending, for instance when every line was taken back or is part
  // of an undo: passOn, which otherwise hands on the undos, is then never called.
  emitUndosBefore(merge_, nullptr, handlers);
}

void TimeOrder::emitKeptBefore(Merge& merge, const Moment& m, int64_t line,
                               const Handlers& handlers) const {
  while (merge.nextKept < kept_.size() &&
         before(kept_[merge.nextKept].moment(), kept_[merge.nextKept].line, m, line)) {
    const Kept& k = kept_[merge.nextKept++];
    Entry entry;
    entry.e = unpack(k);
    entry.line = k.line;
    entry.moment = k.moment();
    if (k.behind != kNotBehind) {
      const Behind& b = behind_[k.behind];
      entry.behindLine = b.line;
      entry.behindTime = unpackInstant(b.word, b.nanos);
    }
    emit(merge, std::move(entry), handlers);
  }
}

void TimeOrder::emit(Merge& merge, Entry entry, const Handlers& handlers) const {
  if (merge.pending) passOn(merge, &entry, handlers);
  merge.pending = std::move(entry);
}

void TimeOrder::passOn(Merge& merge, const Entry* next, const Handlers& handlers) const {
  const Entry& k = *merge.pending;
  const bool superseded = next != nullptr && next->moment == k.moment;
  if (superseded) {
    handlers.onSuperseded(k.line, k.e);
  } else {
    handlers.onEvent(k.line, k.e);
    // An event before it at the same instant is superseded by it.
    const bool replaces = merge.anyPrevious && merge.previousSuperseded;
    if (replaces || k.behindLine > 0) {
      Correction c;
      c.line = k.line;
      c.tag = k.e.name;
      c.from = k.e.eventTimestamp;
      if (next != nullptr) c.to = next->e.eventTimestamp;
      // Without it, the event before it in time order would run on: the one it supersedes, or
      // the one before (which is not superseded, being at another instant).
      if (merge.anyPrevious) c.before = merge.previousName;
      if (replaces) c.replaces = merge.previousLine;
      c.backdatedBehind = k.behindLine;
      c.behindTime = k.behindTime;
      handlers.onCorrection(c);
    }
  }
  // Set only after the handlers have run, since c.before is a view of previousName.
  merge.previousName = k.e.name;
  merge.previousLine = k.line;
  merge.previousSuperseded = superseded;
  merge.anyPrevious = true;
  emitUndosBefore(merge, next, handlers);
}

Undo TimeOrder::undoOf(const UndoOutcome& o) const {
  Undo u;
  u.line = o.line;
  u.at = o.at;
  if (o.takesBack > 0) {
    u.takesBack = o.takesBack;
    u.takenTag = *names_[o.takenName];
    u.takenAt = o.takenAt;
    u.resumed = *names_[o.resumed];
    u.resume = o.resume;
  }
  return u;
}

void TimeOrder::emitUndosBefore(Merge& merge, const Entry* next, const Handlers& handlers) const {
  while (merge.nextUndo < undos_.size()) {
    const UndoOutcome& o = undos_[merge.nextUndo];
    // An undo waits until the next event sorts after it, with the line deciding at the same
    // instant.
    if (next != nullptr && !before(momentOf(o.at), o.line, next->moment, next->line)) return;
    ++merge.nextUndo;
    handlers.onUndo(undoOf(o));
  }
}

void TimeOrder::handAll(const Handlers& handlers) const {
  // A Merge of its own leaves merge_ alone and lets the const functions run as often as wanted.
  // Only kept_ is walked, so the result is complete only when every event was kept.
  Merge merge;
  emitKeptBefore(merge, {std::numeric_limits<int64_t>::max(), std::numeric_limits<int32_t>::max()},
                 std::numeric_limits<int64_t>::max(), handlers);
  if (merge.pending) passOn(merge, nullptr, handlers);
}

void TimeOrder::forEachEvent(const EventFunction& onEvent,
                             const EventFunction& onSuperseded) const {
  // The unused handlers are lambdas that do nothing, as calling an empty std::function throws.
  handAll({onEvent, onSuperseded, [](const Correction&) {}, [](const Undo&) {}});
}

void TimeOrder::forEachCorrection(
    const std::function<void(const Correction& c)>& onCorrection) const {
  const auto none = [](int64_t, const Event&) {};
  handAll({none, none, onCorrection, [](const Undo&) {}});
}

void TimeOrder::forEachUndo(const std::function<void(const Undo& u)>& onUndo) const {
  for (const UndoOutcome& o : undoRule_.undos()) onUndo(undoOf(o));  // in file order
}

}  // namespace lomvar::report
