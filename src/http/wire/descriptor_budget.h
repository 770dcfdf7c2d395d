// The descriptor budget of the listener: how many event loops it runs and how many connections
// it holds open at once, so that the event log can always be opened for an append. Every event
// loop takes a few descriptors of its own and every connection one; the appends, one at a time
// under stateLock, take one for a moment.
//
// ConnectionBudget is thread-safe: the accept loop takes slots, connections on any thread give
// them back when they end.
#pragma once

#include <sys/resource.h>

#include <atomic>
#include <cstddef>
#include <optional>

namespace lomvar::http {

// Descriptors that the listener keeps free for the event log's appends: while no more than these
// are free, no new connection is accepted.
inline constexpr std::size_t kReservedDescriptors = 4;

// The soft limit on open files (RLIMIT_NOFILE); RLIM_INFINITY when there is none.
rlim_t openFileLimit();

// How many descriptors this process can still open under limit: the numbers below it that are
// not in use (descriptors inherited above it take none). nullopt when they cannot be counted (no
// descriptor left to look with, say).
std::optional<std::size_t> freeDescriptors(rlim_t limit);

// Whether another event loop may stay: with it, at least half of the limit is still free.
bool leavesHalfFree(std::size_t free, rlim_t limit);

// How many connections may be open at once: the free descriptors beyond kReservedDescriptors,
// and at least one, so that a tight limit still serves (its appends may then fail for want of a
// descriptor).
std::size_t connectionRoom(std::size_t free);

class ConnectionBudget {
 public:
  // One connection's share of the budget, given back when it goes. Move-only.
  class Slot {
   public:
    explicit Slot(ConnectionBudget* budget) : budget_(budget) {}
    Slot(Slot&& other) noexcept : budget_(other.budget_) { other.budget_ = nullptr; }
    Slot& operator=(Slot&&) = delete;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
      if (budget_ != nullptr) budget_->taken_.fetch_sub(1);
    }

   private:
    ConnectionBudget* budget_;
  };

  explicit ConnectionBudget(std::size_t room) : room_(room) {}
  ConnectionBudget(const ConnectionBudget&) = delete;
  ConnectionBudget& operator=(const ConnectionBudget&) = delete;

  // A slot when fewer than room connections hold one, nullopt otherwise. Called from one thread.
  std::optional<Slot> tryTake();

  std::size_t room() const { return room_; }

 private:
  std::size_t room_;
  std::atomic<std::size_t> taken_{0};
};

}  // namespace lomvar::http
