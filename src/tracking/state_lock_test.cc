#include "tracking/state_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace lomvar {
namespace {

// Whether the lock could be had at once, shared or exclusively; it is released again. (The lock
// checks do not follow a hold that depends on a result.)
bool canRead(StateLock& lock) NO_THREAD_SAFETY_ANALYSIS {
  if (!lock.try_lock_shared()) return false;
  lock.unlock_shared();
  return true;
}

bool canWrite(StateLock& lock) NO_THREAD_SAFETY_ANALYSIS {
  if (!lock.try_lock()) return false;
  lock.unlock();
  return true;
}

// A writer that waits for the readers under way keeps new readers out, so that a steady stream
// of reads cannot keep it waiting for ever.
TEST(StateLockTest, AWaitingWriterGoesBeforeNewReaders) {
  StateLock lock;
  std::shared_lock reading(lock);
  std::atomic<bool> written{false};
  std::thread writer([&] {
    std::unique_lock writing(lock);
    written = true;
  });
  // Until the writer waits, new readers still get in; from then on they are turned away.
  bool turnedAway = false;
  for (int i = 0; i < 200000 && !turnedAway; ++i) {
    if (canRead(lock)) {
      std::this_thread::yield();
    } else {
      turnedAway = true;
    }
  }
  EXPECT_TRUE(turnedAway) << "a reader got in while a writer waited";
  EXPECT_FALSE(written);
  reading.unlock();
  writer.join();
  EXPECT_TRUE(written);
  EXPECT_TRUE(canRead(lock)) << "readers get in again once the writer is done";
}

TEST(StateLockTest, ExclusiveAndSharedHolds) {
  StateLock lock;
  {
    const StateWriter writing(lock);
    EXPECT_FALSE(canRead(lock));
    EXPECT_FALSE(canWrite(lock));
  }
  {
    const StateReader reading(lock);
    EXPECT_TRUE(canRead(lock)) << "readers share it";
    EXPECT_FALSE(canWrite(lock));
  }
  EXPECT_TRUE(canWrite(lock));
  if (lock.tryLockFor(std::chrono::microseconds(5))) {
    lock.unlock();
  } else {
    ADD_FAILURE() << "a free lock is had within the limit";
  }
}

}  // namespace
}  // namespace lomvar
