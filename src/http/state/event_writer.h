// Where events are stored: on the loop that received them, the events of one turn of the loop
// as one group (at once, on a loop that serves a single connection), when the state lock can be
// had within a few microseconds; otherwise by the writer thread, which stores all that were
// handed to it as one group under one hold of the lock and resumes their senders on their loops.
// The rules of the event path (who may store, in what order, who wakes whom) are in
// state_access.h with the table of the service's threads.
//
// Thread-safe: asyncAddInTurn and asyncAdd may be called from any loop. The loops that add events
// must have stopped (their io_contexts still exist) when the EventWriter is destroyed; it stores
// what still waits, then joins its thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>

#include "http/state/event_completion.h"
#include "sync/mutex.h"
#include "tracking/tracker.h"

namespace lomvar::http {

class EventWriter {
 public:
  // Starts the writer thread for tracker, which must outlive the EventWriter.
  explicit EventWriter(Tracker& tracker);
  ~EventWriter();
  EventWriter(const EventWriter&) = delete;
  EventWriter& operator=(const EventWriter&) = delete;

  // Hands e to the writer thread, which stores and credits it with what waits beside it.
  // Completes with (error, refusal), on the executor associated with the handler (the caller's
  // loop): the AppendError of a failed append, or the refusal text of an event that cannot be
  // stored, or neither.
  template <class Token>
  auto asyncAdd(Event e, Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr, std::optional<std::string>)>(
        [this](auto handler, Event event) {
          handOver(std::move(event), makeCompletion(std::move(handler)));
        },
        token, std::move(e));
  }

  // Stores and credits e with the other events that its loop receives in the same turn: the first
  // of a turn posts the turn's end to the loop, which runs once the loop has served the other
  // connections that were ready; there the turn's events are stored as one group (one write to
  // the file) when the state lock can be had within kPatience, and handed to the writer thread
  // otherwise. Completes as asyncAdd does, on the caller's loop, which must be the thread that
  // runs the executor associated with the handler.
  template <class Token>
  auto asyncAddInTurn(Event e, Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr, std::optional<std::string>)>(
        [this](auto handler, Event event) {
          auto done = makeCompletion(std::move(handler));
          const boost::asio::any_io_executor loop = done->work.get_executor();
          addInTurn(loop, std::move(event), std::move(done));
        },
        token, std::move(e));
  }

  // A connection that a loop serves, counted for as long as it lives: one for each of the loop's
  // sessions, created on the loop (its count lives with the loop's io_context).
  class LoopConnection {
   public:
    explicit LoopConnection(const boost::asio::any_io_executor& loop);
    ~LoopConnection();
    LoopConnection(const LoopConnection&) = delete;
    LoopConnection& operator=(const LoopConnection&) = delete;

   private:
    std::size_t& count_;
  };

  // What tryAddAlone made of an event.
  struct AloneTry {
    bool alone = false;                       // the loop serves no other connection
    std::optional<Tracker::Outcome> outcome;  // when it was stored (or refused)
  };

  // When loop (the calling one) serves no other connection, so that no other event can come in
  // its turn, and no turn is open on it: stores and credits e at once, as a group of its own,
  // when the state lock can be had within kPatience. Nothing is stored when outcome is empty:
  // then e goes through asyncAddInTurn when the loop serves more connections, and straight to
  // the writer thread (asyncAdd) when the lock was not free, as no other event can join its turn.
  AloneTry tryAddAlone(const boost::asio::any_io_executor& loop, const Event& e);

  // How long a loop tries for the state lock at the end of its turn before it hands its events
  // over: about as long as one append takes, far less than a report holds the lock (measured:
  // docs/testing.md).
  static constexpr std::chrono::microseconds kPatience{5};

  // How long the writer thread tries for the state lock before it waits for it in line. Once it
  // waits, every loop's try fails and all events are handed over to it; while it only tries, a
  // loop may still store its turn between two of the writer's tries, so that at a few connections
  // the loops keep storing their own turns (about as long as a few groups hold the lock; measured:
  // docs/testing.md).
  static constexpr std::chrono::microseconds kWriterPatience{50};

 private:
  // The sender waiting for an outcome, resumed through handler on its associated executor.
  template <class Handler>
  static std::unique_ptr<EventCompletion> makeCompletion(Handler handler) {
    return makeWaiter<Tracker::Outcome>(std::move(handler), [](Handler h, Tracker::Outcome o) {
      std::move(h)(o.error, std::move(o.refusal));
    });
  }

  void handOver(Event e, std::unique_ptr<EventCompletion> done) EXCLUDES(mutex_);
  void handOverGroup(std::vector<Event>& events, Completions& senders) EXCLUDES(mutex_);
  // Adds e to the events of the calling loop's turn; the first of a turn posts endTurn to loop.
  void addInTurn(const boost::asio::any_io_executor& loop, Event e,
                 std::unique_ptr<EventCompletion> done);
  // On a loop, at the end of its turn: stores the turn's events or hands them over.
  void endTurn(std::vector<Event>& events, Completions& senders);
  void run() EXCLUDES(mutex_);

  Tracker& tracker_;
  Mutex mutex_;  // held only to hand events over and to take them
  std::condition_variable wake_;
  std::vector<Event> waiting_ GUARDED_BY(mutex_);  // handed over, in the order they came
  Completions senders_ GUARDED_BY(mutex_);         // senders_[i] sent waiting_[i]
  bool asleep_ GUARDED_BY(mutex_) = false;         // the writer thread waits to be woken
  bool stopping_ GUARDED_BY(mutex_) = false;
  std::thread thread_;
};

}  // namespace lomvar::http
