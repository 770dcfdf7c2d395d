// The state lock: a reader-writer lock that prefers writers. While a writer waits, new readers
// wait behind it, so that a steady stream of long reads (the whole table as JSON) cannot keep an
// event from being stored for ever: an event waits at most for the reads already under way.
// Meets the standard SharedMutex requirements, so std::unique_lock and std::shared_lock work
// with it. Not recursive.
#pragma once

#include <pthread.h>

namespace lomvar {

class StateLock {
 public:
  StateLock();
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

  void lock();
  bool try_lock();
  void unlock();
  void lock_shared();
  // Fails (at once) while another thread holds the lock or waits for it exclusively.
  bool try_lock_shared();
  void unlock_shared();

 private:
  pthread_rwlock_t lock_;
};

}  // namespace lomvar
