/*
 * Parks a thread inside a tracker.read() callback, so the read lasts until release(); the
 * constructor returns only once that callback runs.
 */
#include "support/lock_holder.h"

namespace lomvar::testing {

LockHolder::LockHolder(Tracker& tracker)
    : thread_([this, &tracker] {
        tracker.read([this](const State&) {
          std::unique_lock lock(mutex_);
          holding_ = true;
          changed_.notify_all();
          changed_.wait(lock, [this] { return released_; });
        });
      }) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return holding_; });
}

LockHolder::~LockHolder() { release(); }

void LockHolder::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
  // A second release(), such as the destructor's after an explicit one, finds nothing left to
  // join.
  if (thread_.joinable()) thread_.join();
}

bool writerWaits(Tracker& tracker) {
  for (int i = 0; i < 1000000; ++i) {
    if (!tracker.tryRead([](const State&) { return 0; })) return true;
    std::this_thread::yield();
  }
  return false;
}

}  // namespace lomvar::testing
