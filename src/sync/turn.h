// A word one thread waits on until another changes it (futex(2)), for a hand-over in which the
// waiter must be able to go on, and its word go, as soon as it sees the change: the wake names the
// word's address and touches no memory, and a wake of a word nobody waits on does nothing. Unlike
// a condition variable's, the woken thread takes no mutex again. Linux only.
//
// Thread-safe: set the word (with release order) before the wake; the waiter reads it with
// acquire order.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace lomvar {

// Waits until word holds something other than value.
inline void waitWhile(std::atomic<uint32_t>& word, uint32_t value) {
  while (word.load(std::memory_order_acquire) == value) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr,
              nullptr, 0);
  }
}

// Wakes the thread that waits on the word at word, if any; word need no longer exist.
inline void wakeWaiter(std::atomic<uint32_t>* word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr,
            0);
}

}  // namespace lomvar
