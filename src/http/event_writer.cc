#include "http/event_writer.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>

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
  bool asleep;
  {
    std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(e));
    waitingDone_.push_back(std::move(done));
    asleep = asleep_;
    queued_.store(true, std::memory_order_release);
  }
  // Only a writer that went to sleep needs waking; one that stores a group or looks out for the
  // next takes the event without.
  if (asleep) wake_.notify_one();
}

void EventWriter::resume(std::vector<std::unique_ptr<Completion>>& done,
                         std::vector<Tracker::Outcome>& outcomes) {
  using Resumption = std::pair<std::unique_ptr<Completion>, Tracker::Outcome>;
  // A deque, so that the entries never need to be copied or moved as it grows.
  std::deque<std::pair<boost::asio::any_io_executor, std::vector<Resumption>>> byLoop;
  for (std::size_t i = 0; i < done.size(); ++i) {
    const boost::asio::any_io_executor& executor = done[i]->work.get_executor();
    auto loop = std::find_if(byLoop.begin(), byLoop.end(),
                             [&](const auto& entry) { return entry.first == executor; });
    if (loop == byLoop.end()) {
      byLoop.emplace_back(executor, std::vector<Resumption>{});
      loop = std::prev(byLoop.end());
    }
    loop->second.emplace_back(std::move(done[i]), std::move(outcomes[i]));
  }
  for (auto& [executor, resumptions] : byLoop) {
    boost::asio::post(executor, [r = std::move(resumptions)]() mutable {
      for (auto& [completion, outcome] : r) completion->complete(std::move(outcome));
    });
  }
}

void EventWriter::run() {
  std::vector<Event> events;
  std::vector<std::unique_ptr<Completion>> done;
  std::vector<Tracker::Outcome> outcomes;
  for (;;) {
    // Under load the next event comes within microseconds: looking out for it a short while
    // before going to sleep spares a sleep and a wake-up (two trips through the scheduler) per
    // group.
    const auto lookUntil = std::chrono::steady_clock::now() + kLookOut;
    while (!queued_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < lookUntil) {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    {
      std::unique_lock lock(mutex_);
      asleep_ = true;
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      asleep_ = false;
      if (waiting_.empty()) return;  // stopping, and nothing left
      events.swap(waiting_);
      done.swap(waitingDone_);
      queued_.store(false, std::memory_order_relaxed);
    }
    outcomes.assign(events.size(), {});
    tracker_.addEvents(events, outcomes);
    resume(done, outcomes);
    events.clear();
    done.clear();
  }
}

}  // namespace lomvar::http
