// The sender of an event handed to the writer thread, waiting on its own loop for the outcome,
// and how the writer thread resumes the senders of a group: one post to each loop that has
// senders in it, however many they are.
//
// Thread-safe: resumeOnLoops may be called from any thread; each completion runs on its loop.
#pragma once

#include <memory>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include "tracking/tracker.h"

namespace lomvar::http {

// A sender waiting for its outcome. Its loop is kept from running out of work meanwhile.
struct EventCompletion {
  explicit EventCompletion(boost::asio::any_io_executor e)
      : work(boost::asio::make_work_guard(std::move(e))) {}
  virtual ~EventCompletion() = default;
  // Resumes the sender; called on its executor.
  virtual void complete(Tracker::Outcome outcome) = 0;
  boost::asio::executor_work_guard<boost::asio::any_io_executor> work;
};

using Completions = std::vector<std::unique_ptr<EventCompletion>>;

// Hands each sender its outcome (outcomes[i] is done[i]'s) on its own loop: one post to each loop
// that has senders in done. Empties both.
void resumeOnLoops(Completions& done, std::vector<Tracker::Outcome>& outcomes);

}  // namespace lomvar::http
