#include "http/event_writer.h"

namespace lomvar::http {

EventWriter::EventWriter(Tracker& tracker) : tracker_(tracker), thread_([this] { run(); }) {}

EventWriter::~EventWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void EventWriter::submit(Event e, std::unique_ptr<Completion> done) {
  bool wasIdle;
  {
    std::lock_guard lock(mutex_);
    wasIdle = waiting_.empty();
    waiting_.push_back(std::move(e));
    waitingDone_.push_back(std::move(done));
  }
  // The writer sleeps only when nothing waits; while it stores a group it looks again before
  // sleeping, so only the first event after an idle moment needs to wake it.
  if (wasIdle) wake_.notify_one();
}

void EventWriter::run() {
  std::vector<Event> events;
  std::vector<std::unique_ptr<Completion>> done;
  std::vector<Tracker::Outcome> outcomes;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (waiting_.empty()) return;  // stopping, and nothing left
      events.swap(waiting_);
      done.swap(waitingDone_);
    }
    outcomes.assign(events.size(), {});
    tracker_.addEvents(events, outcomes);
    for (std::size_t i = 0; i < done.size(); ++i) done[i]->complete(std::move(outcomes[i]));
    events.clear();
    done.clear();
  }
}

}  // namespace lomvar::http
