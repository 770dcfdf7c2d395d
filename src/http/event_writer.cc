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
  // Stored on this loop when the state lock can be had within a few microseconds; the sender is
  // then resumed on its own loop, with no other thread to wake.
  Tracker::Outcome outcome;
  if (tracker_.tryAddEvent(e, kPatience, outcome)) {
    auto executor = done->work.get_executor();
    boost::asio::post(executor, [d = std::move(done), o = std::move(outcome)]() mutable {
      d->complete(std::move(o));
    });
    return;
  }
  // A report holds the lock, or other events keep it busy: the writer thread waits for it.
  bool asleep;
  {
    std::lock_guard lock(mutex_);
    waiting_.events.push_back(std::move(e));
    waiting_.done.push_back(std::move(done));
    asleep = asleep_;
  }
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
  Group group;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      asleep_ = true;
      wake_.wait(lock, [this] { return stopping_ || !waiting_.events.empty(); });
      asleep_ = false;
      if (waiting_.events.empty()) return;  // stopping, and nothing to store
      std::swap(group, waiting_);
    }
    group.outcomes.assign(group.events.size(), {});
    tracker_.addEvents(group.events, group.outcomes);
    resume(group.done, group.outcomes);
    group = Group{};
  }
}

}  // namespace lomvar::http
