#include "tracking/state_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace lomvar {
namespace {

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
    if (lock.try_lock_shared()) {
      lock.unlock_shared();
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
  EXPECT_TRUE(lock.try_lock_shared()) << "readers get in again once the writer is done";
  lock.unlock_shared();
}

TEST(StateLockTest, ExclusiveAndSharedHolds) {
  StateLock lock;
  ASSERT_TRUE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock_shared());
  lock.unlock();
  ASSERT_TRUE(lock.try_lock_shared());
  EXPECT_TRUE(lock.try_lock_shared()) << "readers share it";
  EXPECT_FALSE(lock.try_lock());
  lock.unlock_shared();
  lock.unlock_shared();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

}  // namespace
}  // namespace lomvar
