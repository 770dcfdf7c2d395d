#include "tracking/tracker.h"

#include "signals.h"
#include "sync/turn.h"

namespace lomvar {

Tracker::Tracker(std::string eventlogPath, LogSink& log)
    : eventlog_(std::move(eventlogPath)),
      log_(log),
      heldLines_(log),
      state_(heldLines_),
      appender_(eventlog_) {}

Tracker::Outcome Tracker::store(const Event& e) {
  Entry self;
  self.event = &e;
  self.line = eventLine(e);
  if (auto why = whyNotStorable(e, self.line)) return {std::move(why), nullptr};
  if (lock(self)) {
    storeGroup(self);
    unlock();
  }
  return std::move(self.outcome);
}

std::optional<std::string> Tracker::addEvent(const Event& e) {
  Outcome outcome = store(e);
  if (outcome.error) std::rethrow_exception(outcome.error);
  return std::move(outcome.refusal);
}

bool Tracker::lock(Entry& entry) {
  {
    MutexLock lock(mutex_);
    queue_.push_back(&entry);
    if (queue_.size() == 1 && readers_ == 0) {
      entry.turn.store(kLetIn, std::memory_order_relaxed);
    } else if (queuedHook_) {
      queuedHook_(queue_.size());
    }
  }
  waitWhile(entry.turn, kQueued);
  if (entry.turn.load(std::memory_order_relaxed) == kDone) return false;
  stateLock_.take();
  return true;
}

void Tracker::lockShared(Entry& entry) const {
  bool queued = false;
  {
    MutexLock lock(mutex_);
    if (queue_.empty()) {
      ++readers_;
    } else {
      entry.reader = queued = true;
      queue_.push_back(&entry);
      if (queuedHook_) queuedHook_(queue_.size());
    }
  }
  if (queued) waitWhile(entry.turn, kQueued);
  stateLock_.takeShared();
}

void Tracker::unlock() {
  heldLines_.flush();  // before the next holder's, in the file's order
  // The thread's own, kept between hand-overs, so that none allocates while it holds the mutex.
  thread_local Wakes wakes;
  wakes.clear();
  {
    MutexLock lock(mutex_);
    for (std::size_t i = 0; i < group_.size(); ++i) queue_.pop_front();
    letNextIn(wakes);  // woken first: the next holder waits for nothing else
    for (std::size_t i = 1; i < group_.size(); ++i) {
      group_[i]->turn.store(kDone, std::memory_order_release);
      wakes.push_back(&group_[i]->turn);
    }
    group_.clear();
    stateLock_.give();
  }
  for (std::atomic<uint32_t>* turn : wakes) wakeWaiter(turn);
}

void Tracker::unlockShared() const {
  stateLock_.giveShared();
  thread_local Wakes wakes;
  wakes.clear();
  {
    MutexLock lock(mutex_);
    if (--readers_ == 0) letNextIn(wakes);
  }
  for (std::atomic<uint32_t>* turn : wakes) wakeWaiter(turn);
}

void Tracker::letNextIn(Wakes& wakes) const {
  while (!queue_.empty() && queue_.front()->reader) {
    queue_.front()->turn.store(kLetIn, std::memory_order_release);
    wakes.push_back(&queue_.front()->turn);
    queue_.pop_front();
    ++readers_;
  }
  if (readers_ == 0 && !queue_.empty()) {
    queue_.front()->turn.store(kLetIn, std::memory_order_release);
    wakes.push_back(&queue_.front()->turn);
  }
}

void Tracker::storeGroup(Entry& front) {
  {
    MutexLock lock(mutex_);
    group_.assign(1, &front);
    std::size_t bytes = front.line.size();
    for (std::size_t i = 1; i < queue_.size(); ++i) {
      Entry* e = queue_[i];
      if (e->event == nullptr || bytes + e->line.size() > kGroupBytes) break;
      bytes += e->line.size();
      group_.push_back(e);
    }
  }
  toWrite_.clear();
  for (const Entry* e : group_) toWrite_.push_back(e->line);
  // The lines go out in one write. Should it stop in a line, the events before it are stored and
  // credited, that one fails alone, and the rest go out in the next write.
  for (std::size_t next = 0; next < group_.size();) {
    EventlogAppender::Appended appended;
    {
      // A stop signal that comes meanwhile ends the process only once the file is whole again.
      const signals::AppendInProgress appending;
      appended = appender_.appendLines(std::span(toWrite_).subspan(next));
    }
    for (const std::size_t end = next + appended.stored; next < end; ++next) {
      state_.handleEvent(*group_[next]->event);
    }
    if (appended.error) {
      group_[next++]->outcome.error = std::make_exception_ptr(std::move(*appended.error));
    }
  }
}

void Tracker::setQueuedHookForTesting(std::function<void(std::size_t)> hook) {
  MutexLock lock(mutex_);
  queuedHook_ = std::move(hook);
}

}  // namespace lomvar
