// The state lock: a reader-writer lock that prefers writers. While a writer waits, new readers
// wait behind it, so that a steady stream of reads cannot keep an event from being stored for
// ever: an event waits at most for the reads already under way. The threads that wait in lock()
// get the lock in the order they came, so that one that takes it again and again (the writer
// thread under load) cannot keep another (the reader thread) waiting. Not recursive. The compiler's
// lock checks know it (thread_annotations.h); StateWriter and StateReader hold it for a scope.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>

#include "sync/mutex.h"
#include "sync/thread_annotations.h"

namespace lomvar {

class CAPABILITY("mutex") StateLock {
 public:
  StateLock();
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

  void lock() ACQUIRE();
  bool try_lock() TRY_ACQUIRE(true);
  // Tries again and again, without sleeping, for up to limit (for a hold of a few microseconds).
  // Never succeeds while a thread waits in lock(): a thread that only tries never takes the lock
  // from under one that waits for it, so that those that wait are not kept waiting for ever.
  bool tryLockFor(std::chrono::nanoseconds limit) TRY_ACQUIRE(true);
  void unlock() RELEASE();
  void lock_shared() ACQUIRE_SHARED();
  // Fails (at once) while another thread holds the lock or waits for it exclusively.
  bool try_lock_shared() TRY_ACQUIRE_SHARED(true);
  void unlock_shared() RELEASE_SHARED();

 private:
  pthread_rwlock_t lock_;
  // The threads in lock(). Not guarded by anything: it is part of the lock itself.
  std::atomic<int> waiting_{0};
  // The order of the threads in lock(): each takes a ticket and waits for its turn.
  Mutex queue_;
  std::condition_variable turn_;
  uint64_t nextTicket_ GUARDED_BY(queue_) = 0;
  uint64_t serving_ GUARDED_BY(queue_) = 0;
};

// Holds the state lock exclusively for its scope: taken by the constructor, or adopted from a
// successful try_lock().
class SCOPED_CAPABILITY StateWriter {
 public:
  explicit StateWriter(StateLock& l) ACQUIRE(l) : lock_(l) { lock_.lock(); }
  struct Adopt {};
  StateWriter(StateLock& l, Adopt) REQUIRES(l) : lock_(l) {}
  ~StateWriter() RELEASE() { lock_.unlock(); }
  StateWriter(const StateWriter&) = delete;
  StateWriter& operator=(const StateWriter&) = delete;

 private:
  StateLock& lock_;
};

// Holds the state lock shared for its scope, as StateWriter does exclusively.
class SCOPED_CAPABILITY StateReader {
 public:
  explicit StateReader(StateLock& l) ACQUIRE_SHARED(l) : lock_(l) { lock_.lock_shared(); }
  struct Adopt {};
  StateReader(StateLock& l, Adopt) REQUIRES_SHARED(l) : lock_(l) {}
  ~StateReader() RELEASE() { lock_.unlock_shared(); }
  StateReader(const StateReader&) = delete;
  StateReader& operator=(const StateReader&) = delete;

 private:
  StateLock& lock_;
};

}  // namespace lomvar
