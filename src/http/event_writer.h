// The one thread that stores the service's events. A connection hands its event over and waits
// for the outcome without blocking its event loop; the writer takes the events that have come in
// meanwhile as one group and stores and credits them one after another under one hold of the
// state lock (Tracker::addEvents), then wakes their senders. So the lock never passes from thread
// to thread between events, the file's order is the order of crediting, and the events' log lines
// come out in that order too.
//
// Thread-safe: asyncAdd may be called from any thread. The completion runs on the executor
// associated with the caller's handler (the connection's loop).
#pragma once

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "tracking/tracker.h"

namespace lomvar::http {

class EventWriter {
 public:
  // Starts the writer thread for tracker, which must outlive the EventWriter.
  explicit EventWriter(Tracker& tracker);
  // Stores what was handed over already, then joins the thread.
  ~EventWriter();
  EventWriter(const EventWriter&) = delete;
  EventWriter& operator=(const EventWriter&) = delete;

  // Stores and credits e on the writer thread. Completes with (error, refusal): the AppendError
  // of a failed append, or the refusal text of an event that cannot be stored, or neither.
  template <class Token>
  auto asyncAdd(Event e, Token&& token) {
    return boost::asio::async_initiate<Token, void(std::exception_ptr, std::optional<std::string>)>(
        [this](auto handler, Event event) {
          using Handler = decltype(handler);
          struct Done final : Completion {
            explicit Done(Handler h)
                : handler(std::move(h)),
                  work(boost::asio::make_work_guard(boost::asio::get_associated_executor(handler))) {}
            void complete(Tracker::Outcome outcome) override {
              auto executor = work.get_executor();
              boost::asio::post(executor, [h = std::move(handler), o = std::move(outcome)]() mutable {
                std::move(h)(o.error, std::move(o.refusal));
              });
            }
            Handler handler;
            boost::asio::executor_work_guard<boost::asio::associated_executor_t<Handler>> work;
          };
          submit(std::move(event), std::make_unique<Done>(std::move(handler)));
        },
        token, std::move(e));
  }

 private:
  struct Completion {
    virtual ~Completion() = default;
    virtual void complete(Tracker::Outcome outcome) = 0;
  };

  void submit(Event e, std::unique_ptr<Completion> done);
  void run();

  Tracker& tracker_;
  std::mutex mutex_;  // guards the three below; held only to hand events over
  std::condition_variable wake_;
  std::vector<Event> waiting_;
  std::vector<std::unique_ptr<Completion>> waitingDone_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace lomvar::http
