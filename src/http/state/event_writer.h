// Where events are stored: on the loop that received one when the state lock can be had within
// a few microseconds, and otherwise by the writer thread, which stores all that were handed to it
// as one group under one hold of the lock and resumes their senders on their loops. The rules of
// the event path (who may store, in what order, who wakes whom) are in state_access.h with the
// table of the service's threads.
//
// Thread-safe: tryAdd and asyncAdd may be called from any loop. The loops that add events must
// have stopped (their io_contexts still exist) when the EventWriter is destroyed; it stores what
// still waits, then joins its thread.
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

  // Stores and credits e on the calling thread when the state lock can be had within kPatience;
  // its outcome then. Nothing otherwise, and e is not stored: it is to be handed over with
  // asyncAdd.
  std::optional<Tracker::Outcome> tryAdd(const Event& e) EXCLUDES(mutex_);

  // Hands e to the writer thread, which stores and credits it with what waits beside it.
  // Completes with (error, refusal), on the executor associated with the handler (the caller's
  // loop): the AppendError of a failed append, or the refusal text of an event that cannot be
  // stored, or neither.
  template <class Token>
  auto asyncAdd(Event e, Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr, std::optional<std::string>)>(
        [this](auto handler, Event event) {
          using Handler = decltype(handler);
          struct Done final : EventCompletion {
            explicit Done(Handler h)
                : EventCompletion(boost::asio::get_associated_executor(h)), handler(std::move(h)) {}
            void complete(Tracker::Outcome outcome) override {
              std::move(handler)(outcome.error, std::move(outcome.refusal));
            }
            Handler handler;
          };
          handOver(std::move(event), std::make_unique<Done>(std::move(handler)));
        },
        token, std::move(e));
  }

  // How long a loop tries for the state lock before it hands its event over: about as long as
  // one append takes, far less than a report holds the lock (measured: docs/testing.md).
  static constexpr std::chrono::microseconds kPatience{5};

 private:
  void handOver(Event e, std::unique_ptr<EventCompletion> done) EXCLUDES(mutex_);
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
