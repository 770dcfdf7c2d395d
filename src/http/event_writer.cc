#include "http/event_writer.h"

#include <iterator>

namespace lomvar::http {
namespace {

template <class T>
void moveToEnd(std::vector<T>& to, std::vector<T>& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  from.clear();
}

}  // namespace

EventWriter::EventWriter(Tracker& tracker) : tracker_(tracker), thread_([this] { run(); }) {}

EventWriter::~EventWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void EventWriter::submit(Event e, std::unique_ptr<EventCompletion> done) {
  {
    std::lock_guard lock(mutex_);
    waiting_.events.push_back(std::move(e));
    waiting_.done.push_back(std::move(done));
    eventsWait_.store(true, std::memory_order_release);
    if (draining_) return;  // the drainer stores it with its next group
    draining_ = true;
  }
  drainOnLoop();
}

EventWriter::Group EventWriter::take() {
  Group group;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.events.empty()) draining_ = false;
    std::swap(group, waiting_);
    eventsWait_.store(false, std::memory_order_relaxed);
  }
  group.outcomes.assign(group.events.size(), {});
  return group;
}

void EventWriter::handToWriter() {
  bool asleep;
  {
    std::lock_guard lock(mutex_);
    writerTakesOver_ = true;
    handedOver_.store(true, std::memory_order_release);
    asleep = writerAsleep_;
  }
  if (asleep) wake_.notify_one();
}

void EventWriter::drainOnLoop() {
  Group group = take();
  if (!tracker_.tryAddEvents(group.events, group.outcomes, kPatience)) {
    // A report holds the lock: the writer thread waits for it and stores this group first, then
    // what came in behind it.
    {
      std::lock_guard lock(mutex_);
      moveToEnd(group.events, waiting_.events);
      moveToEnd(group.done, waiting_.done);
      std::swap(group, waiting_);
      eventsWait_.store(true, std::memory_order_relaxed);
    }
    handToWriter();
    return;
  }
  // Events that came in meanwhile are the writer thread's, and so is the role; otherwise the
  // role ends here.
  bool more;
  {
    std::lock_guard lock(mutex_);
    more = !waiting_.events.empty();
    if (!more) draining_ = false;
  }
  if (more) handToWriter();
  resumeOnLoops(group.done, group.outcomes);
}

bool EventWriter::awaitRole() {
  (void)spinFor(handedOver_, idleSpin());
  std::unique_lock lock(mutex_);
  writerAsleep_ = true;
  wake_.wait(lock, [this] { return writerTakesOver_ || stopping_; });
  writerAsleep_ = false;
  if (writerTakesOver_) {
    writerTakesOver_ = false;
    handedOver_.store(false, std::memory_order_relaxed);
    return true;
  }
  // Stopping, with the loops stopped: what waits still is stored here.
  if (waiting_.events.empty()) return false;
  draining_ = true;
  return true;
}

void EventWriter::run() {
  while (awaitRole()) {
    for (;;) {
      Group group = take();
      if (group.events.empty()) {
        // Given up; taken again at once if events come in within a short while and nobody else
        // has taken the role by then.
        if (!spinFor(eventsWait_, idleSpin())) break;
        std::lock_guard lock(mutex_);
        if (draining_ || waiting_.events.empty()) break;
        draining_ = true;
        continue;
      }
      tracker_.addEvents(group.events, group.outcomes);
      resumer_.hand(group.done, group.outcomes);
    }
  }
}

}  // namespace lomvar::http
