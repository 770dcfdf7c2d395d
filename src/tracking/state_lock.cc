#include "tracking/state_lock.h"

#include <cstdlib>

#include "tracking/spin.h"

namespace lomvar {

StateLock::StateLock() {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  // glibc's default lets readers in while a writer waits; this kind makes them queue behind it.
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  if (pthread_rwlock_init(&lock_, &attr) != 0) std::abort();
  pthread_rwlockattr_destroy(&attr);
}

StateLock::~StateLock() { pthread_rwlock_destroy(&lock_); }

void StateLock::lock() {
  waiting_.fetch_add(1);
  {
    MutexLock queue(queue_);
    const uint64_t ticket = nextTicket_++;
    while (serving_ != ticket) queue_.wait(turn_);
  }
  pthread_rwlock_wrlock(&lock_);
  {
    // Held: the next in line may wait for the lock itself now.
    MutexLock queue(queue_);
    ++serving_;
  }
  turn_.notify_all();
  waiting_.fetch_sub(1);
}
bool StateLock::try_lock() { return pthread_rwlock_trywrlock(&lock_) == 0; }
bool StateLock::tryLockFor(std::chrono::nanoseconds limit) {
  return spinUntil(
      [this] { return waiting_.load() == 0 ? pthread_rwlock_trywrlock(&lock_) == 0 : false; },
      limit);
}
void StateLock::unlock() { pthread_rwlock_unlock(&lock_); }
void StateLock::lock_shared() { pthread_rwlock_rdlock(&lock_); }
bool StateLock::try_lock_shared() { return pthread_rwlock_tryrdlock(&lock_) == 0; }
void StateLock::unlock_shared() { pthread_rwlock_unlock(&lock_); }

}  // namespace lomvar
