// A report that holds the state lock: the tests of the event path use it to make events and
// reports wait. Thread-safe as stated.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "tracking/tracker.h"

namespace lomvar::testing {

// Holds the state lock shared, as a long report does, from its construction until release().
class LockHolder {
 public:
  explicit LockHolder(Tracker& tracker);
  ~LockHolder();  // releases it
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  void release();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
  std::thread thread_;
};

// Waits (a bounded while) until a writer waits for the state lock: from then on new readers are
// turned away. False when none came.
bool writerWaits(Tracker& tracker);

}  // namespace lomvar::testing
