/*
 * Moves finished events from the storing thread to the senders' loops. Batches are appended under
 * the mutex, the worker thread swaps out all that has gathered, and the grouping function posts it
 * loop by loop. Completions and outcomes are matched by index alone, so both vectors must always
 * be filled, swapped and cleared together.
 */
#include "http/resumer.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <utility>

#include <boost/asio/post.hpp>

#include "tracking/spin.h"

namespace lomvar::http {

// Senders on loops A, B, A give two posts, with A's carrying entries 0 and 2 in that order.
void resumeOnLoops(Completions& done, std::vector<Tracker::Outcome>& outcomes) {
  using Resumption = std::pair<std::unique_ptr<EventCompletion>, Tracker::Outcome>;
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
  done.clear();
  outcomes.clear();
  for (auto& [executor, resumptions] : byLoop) {
    // The handler owns the completions, so each work guard lasts until its sender has been
    // resumed.
    boost::asio::post(executor, [r = std::move(resumptions)]() mutable {
      for (auto& [completion, outcome] : r) completion->complete(std::move(outcome));
    });
  }
}

// hardware_concurrency may return 0 when the count is unknown, which also means no spin.
std::chrono::microseconds idleSpin() {
  // Measured on 15 cores (wrk -t8 on /event?name=x, as a share of the append floor): 50 us
  // gives 0.31 at 8 connections where no spin gives 0.15, and the same at 128 (0.70-0.76).
  static const std::chrono::microseconds spin = std::thread::hardware_concurrency() >= 4
                                                    ? std::chrono::microseconds(50)
                                                    : std::chrono::microseconds(0);
  return spin;
}

bool spinFor(const std::atomic<bool>& flag, std::chrono::microseconds limit) {
  return spinUntil([&] { return flag.load(std::memory_order_acquire); }, limit);
}

Resumer::Resumer() : thread_([this] { run(); }) {}

Resumer::~Resumer() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that the worker cannot miss it between testing its condition and
    // blocking.
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Resumer::hand(Completions& done, std::vector<Tracker::Outcome>& outcomes) {
  bool asleep;
  {
    std::lock_guard lock(mutex_);
    done_.insert(done_.end(), std::make_move_iterator(done.begin()),
                 std::make_move_iterator(done.end()));
    outcomes_.insert(outcomes_.end(), std::make_move_iterator(outcomes.begin()),
                     std::make_move_iterator(outcomes.end()));
    handed_.store(true, std::memory_order_release);
    // If this reads false, the worker has yet to take the mutex and will find done_ filled before
    // it blocks, so no notify is needed.
    asleep = asleep_;
  }
  done.clear();
  outcomes.clear();
  if (asleep) wake_.notify_one();
}

void Resumer::run() {
  Completions done;
  std::vector<Tracker::Outcome> outcomes;
  for (;;) {
    (void)spinFor(handed_, idleSpin());
    {
      std::unique_lock lock(mutex_);
      asleep_ = true;
      wake_.wait(lock, [this] { return stopping_ || !done_.empty(); });
      asleep_ = false;
      if (done_.empty()) return;  // stopping, and everything resumed
      std::swap(done, done_);
      std::swap(outcomes, outcomes_);
      // Cleared under the mutex that hand holds when setting it, so a later batch's signal is not
      // erased.
      handed_.store(false, std::memory_order_relaxed);
    }
    // Runs without the mutex, so hand need not wait for the posts.
    resumeOnLoops(done, outcomes);
  }
}

}  // namespace lomvar::http
