// The senders of stored events, and the thread that resumes them. A sender waits on its own loop
// for the outcome of its event; waking a loop that sleeps costs its waker a few microseconds,
// which the thread that stores events should not spend while others wait for the state lock. The
// Resumer's thread gathers everything handed to it since its last round and makes one post to
// each loop, however many of the loop's senders are in it: the busier it is, the more each post
// carries. After a round it looks for more for a short while (when the machine has cores to
// spare) before it sleeps, so that under load nobody has to wake it.
//
// Thread-safe: hand may be called from any thread. The loops of the senders handed over must
// outlive the Resumer; its destructor resumes what was handed over already.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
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

// How long a thread of the event path that has nothing to do looks for more before it sleeps:
// zero on machines with few cores, where the loops need every one of them.
std::chrono::microseconds idleSpin();

// Spins until flag is set or limit has passed; returns the flag.
bool spinFor(const std::atomic<bool>& flag, std::chrono::microseconds limit);

class Resumer {
 public:
  Resumer();
  ~Resumer();
  Resumer(const Resumer&) = delete;
  Resumer& operator=(const Resumer&) = delete;

  // Takes done and outcomes (as resumeOnLoops does) and resumes them on the thread; empties both.
  void hand(Completions& done, std::vector<Tracker::Outcome>& outcomes);

 private:
  void run();

  std::mutex mutex_;  // guards the members below
  std::condition_variable wake_;
  Completions done_;
  std::vector<Tracker::Outcome> outcomes_;
  bool asleep_ = false;
  bool stopping_ = false;
  std::atomic<bool> handed_{false};  // done_ is not empty; read without the mutex while spinning
  std::thread thread_;
};

}  // namespace lomvar::http
