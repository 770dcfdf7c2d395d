#include "http/state/event_writer.h"

#include <span>

namespace lomvar::http {

EventWriter::EventWriter(Tracker& tracker) : tracker_(tracker), thread_([this] { run(); }) {}

EventWriter::~EventWriter() {
  {
    MutexLock lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

std::optional<Tracker::Outcome> EventWriter::tryAdd(const Event& e) {
  Tracker::Outcome outcome;
  if (!tracker_.tryAddEvents(std::span(&e, 1), std::span(&outcome, 1), kPatience)) {
    return std::nullopt;
  }
  return outcome;
}

void EventWriter::handOver(Event e, std::unique_ptr<EventCompletion> done) {
  bool wake;
  {
    MutexLock lock(mutex_);
    waiting_.push_back(std::move(e));
    senders_.push_back(std::move(done));
    wake = asleep_;
    asleep_ = false;  // woken once, however many come before it runs
  }
  if (wake) wake_.notify_one();
}

void EventWriter::run() {
  std::vector<Event> group;
  Completions senders;
  std::vector<Tracker::Outcome> outcomes;
  for (;;) {
    {
      MutexLock lock(mutex_);
      while (waiting_.empty() && !stopping_) {
        asleep_ = true;
        mutex_.wait(wake_);
      }
      asleep_ = false;
      // On stopping, what still waits is stored first.
      if (waiting_.empty()) return;
      std::swap(group, waiting_);
      std::swap(senders, senders_);
    }
    outcomes.assign(group.size(), {});
    tracker_.addEvents(group, outcomes);
    group.clear();
    resumeOnLoops(senders, outcomes);
  }
}

}  // namespace lomvar::http
