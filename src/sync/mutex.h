// A plain mutex that the compiler's lock checks know (thread_annotations.h): std::mutex of
// libstdc++ carries no annotations, so fields guarded by one could not be checked. MutexLock
// holds a Mutex for its scope.
// Not recursive. Thread-safe, as a mutex is.
#pragma once

#include <mutex>

#include "sync/thread_annotations.h"

namespace lomvar {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& m) ACQUIRE(m) : mutex_(m) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace lomvar
