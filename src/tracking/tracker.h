// The service's tracking core: one State (the table of totals and the last event), the event log
// at a fixed path that makes the totals survive a restart, and the state lock that orders all that
// touches them. addEvent is the single way in for a new event: it is stored first, then credited.
//
// The state lock is a queue behind one mutex, in the shape of LevelDB's DBImpl::Write. A caller
// queues an Entry of its own stack and waits for its turn. An event let in takes the events queued
// right behind it (kGroupBytes of lines at most) as its group: it appends their lines with one
// open, one write and one close, credits them in that order, hands their log lines to the sink in
// one piece, marks each done with its own outcome (a failed append abandons that event alone), lets
// the next in and wakes them. Readers are let in together, for as long as their callback runs; one
// that comes while anything is queued queues behind it. So the file's order is the order of the
// crediting and of the log lines, and a caller waits only for those queued before it. The mutex is
// held to join, look at and leave the queue, never across a system call or a callback.
//
// Thread-safe. Lock order: the state lock, then the mutex or the sink's output mutex. The file is
// opened afresh for every append (mode 0600 when created), never held open between events.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log/sink.h"
#include "sync/mutex.h"
#include "sync/thread_annotations.h"
#include "tracking/eventlog.h"
#include "tracking/held_lines.h"
#include "tracking/replay.h"
#include "tracking/state.h"

namespace lomvar {

class Tracker {
 public:
  // An empty tracker for the event log at eventlogPath (nothing is read yet); its lines go to log.
  Tracker(std::string eventlogPath, LogSink& log);
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  const std::string& eventlogPath() const { return eventlog_; }
  LogSink& log() const { return log_; }

  struct Outcome {
    std::optional<std::string> refusal;  // it cannot be stored faithfully (whyNotStorable)
    std::exception_ptr error;            // the AppendError of a failed append
  };
  // Stores and then credits e, with the events queued beside it. A refused event is neither
  // queued, stored nor credited; after a failed append nothing is, and the file is as it was.
  Outcome store(const Event& e) EXCLUDES(mutex_);
  // store(e), with a failed append thrown as its AppendError.
  [[nodiscard]] std::optional<std::string> addEvent(const Event& e) EXCLUDES(mutex_);

  // The most bytes of lines one group appends; an event's own line always goes.
  static constexpr std::size_t kGroupBytes = std::size_t{1} << 20;

  // Replays the event log through handleEvent (tracker_replay.cc), with its "warn" lines; a
  // refusal comes back as a value. A FIFO or a device is refused; a torn last line is left out.
  ReplayOutcome readStateFromFile() EXCLUDES(mutex_);

  // f(const State&) under the state lock, shared with other readers; returns what f returns.
  template <class F>
  decltype(auto) read(F&& f) const EXCLUDES(mutex_) {
    const Reading hold(*this);
    return std::forward<F>(f)(std::as_const(state_));
  }
  // f(State&) under the state lock alone, for crediting events that are not stored (tests).
  template <class F>
  decltype(auto) update(F&& f) EXCLUDES(mutex_) {
    const Alone hold(*this);
    return std::forward<F>(f)(state_);
  }

  // For tests: called under the mutex with the queue's length whenever a caller queues to wait.
  void setQueuedHookForTesting(std::function<void(std::size_t)> hook) EXCLUDES(mutex_);

 private:
  // The state lock, for the compiler's lock checks: taken when the queue lets its holder in.
  class CAPABILITY("mutex") StateLock {
   public:
    void take() ACQUIRE() {}
    void takeShared() ACQUIRE_SHARED() {}
    void give() RELEASE() {}
    void giveShared() RELEASE_SHARED() {}
  };

  // One caller in the queue: an event, a reader, or neither (it holds the lock alone). Its turn is
  // set under the mutex by the one that hands the lock on, who wakes it after (sync/turn.h).
  enum Turn : uint32_t { kQueued, kLetIn, kDone };
  struct Entry {
    const Event* event = nullptr;
    bool reader = false;
    std::string line;  // the event's
    Outcome outcome;
    std::atomic<uint32_t> turn{kQueued};  // kLetIn: it holds the lock; kDone: its group is stored
  };
  using Wakes = std::vector<std::atomic<uint32_t>*>;  // the turns to wake

  // Queues entry and waits until it is let in (true: it holds the lock) or done by its group.
  bool lock(Entry& entry) TRY_ACQUIRE(true, stateLock_) EXCLUDES(mutex_);
  void lockShared(Entry& entry) const ACQUIRE_SHARED(stateLock_) EXCLUDES(mutex_);
  // Hands the held lines on, marks the holder's group (group_) done and lets the next in.
  void unlock() RELEASE(stateLock_) EXCLUDES(mutex_);
  void unlockShared() const RELEASE_SHARED(stateLock_) EXCLUDES(mutex_);
  // Lets in the readers at the head of the queue together, or else the caller at its front.
  void letNextIn(Wakes& wakes) const REQUIRES(mutex_);
  // Takes the events queued behind front as its group, appends and credits them.
  void storeGroup(Entry& front) REQUIRES(stateLock_) EXCLUDES(mutex_);

  class SCOPED_CAPABILITY Reading {
   public:
    explicit Reading(const Tracker& t) ACQUIRE_SHARED(t.stateLock_) : t_(t) {
      t_.lockShared(entry_);
    }
    ~Reading() RELEASE() { t_.unlockShared(); }

   private:
    const Tracker& t_;
    Entry entry_;
  };
  class SCOPED_CAPABILITY Alone {
   public:
    // Nobody takes an entry without an event into a group: it is always let in itself.
    explicit Alone(Tracker& t) ACQUIRE(t.stateLock_) : t_(t) {
      if (!t_.lock(entry_)) std::abort();
      t_.group_.assign(1, &entry_);
    }
    ~Alone() RELEASE() { t_.unlock(); }

   private:
    Tracker& t_;
    Entry entry_;
  };

  const std::string eventlog_;
  LogSink& log_;
  mutable StateLock stateLock_;
  mutable Mutex mutex_ ACQUIRED_AFTER(stateLock_);
  mutable std::deque<Entry*> queue_ GUARDED_BY(mutex_);  // waiting, or holding at its front
  mutable std::size_t readers_ GUARDED_BY(mutex_) = 0;   // let in
  std::function<void(std::size_t)> queuedHook_ GUARDED_BY(mutex_);
  std::vector<Entry*> group_ GUARDED_BY(stateLock_);  // the holder's, itself first
  std::vector<std::string_view> toWrite_ GUARDED_BY(stateLock_);
  // The state's lines, held back while the lock is held and handed to log_ before it is released.
  HeldLines heldLines_ GUARDED_BY(stateLock_);
  State state_ GUARDED_BY(stateLock_);
  EventlogAppender appender_ GUARDED_BY(stateLock_);
};

}  // namespace lomvar
