/*
 * Batches senders with their outcomes by executor and posts only once all are sorted, so each
 * completion runs from its own loop's queue, never inside this call.
 */
#include "http/state/event_completion.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <utility>

#include <boost/asio/post.hpp>

namespace lomvar::http {

void resumeOnLoops(Completions& done, std::vector<Tracker::Outcome>& outcomes) {
  using Resumption = std::pair<std::unique_ptr<EventCompletion>, Tracker::Outcome>;
  // A deque, so that the entries never need to be copied or moved as it grows.
  std::deque<std::pair<boost::asio::any_io_executor, std::vector<Resumption>>> byLoop;
  // Senders on loops A, B, A give two batches, A with entries 0 and 2, B with entry 1; outcomes
  // must be at least as long as done.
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
  // Only moved-from entries are left; clearing keeps the capacity for the writer thread's next
  // group.
  done.clear();
  outcomes.clear();
  for (auto& [executor, resumptions] : byLoop) {
    // The handler owns its batch, and is mutable so that outcomes can be moved out.
    boost::asio::post(executor, [r = std::move(resumptions)]() mutable {
      for (auto& [completion, outcome] : r) completion->complete(std::move(outcome));
    });
  }
}

}  // namespace lomvar::http
