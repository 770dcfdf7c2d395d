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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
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
                : Completion(boost::asio::get_associated_executor(h)), handler(std::move(h)) {}
            void complete(Tracker::Outcome outcome) override {
              std::move(handler)(outcome.error, std::move(outcome.refusal));
            }
            Handler handler;
          };
          submit(std::move(event), std::make_unique<Done>(std::move(handler)));
        },
        token, std::move(e));
  }

 private:
  // A sender waiting for its outcome. Its loop is kept from running out of work meanwhile.
  struct Completion {
    explicit Completion(boost::asio::any_io_executor e)
        : work(boost::asio::make_work_guard(std::move(e))) {}
    virtual ~Completion() = default;
    // Resumes the sender; called on its executor.
    virtual void complete(Tracker::Outcome outcome) = 0;
    boost::asio::executor_work_guard<boost::asio::any_io_executor> work;
  };

  // Hands the outcomes of a group to their senders: one post to each loop that has senders in
  // the group, however many they are.
  static void resume(std::vector<std::unique_ptr<Completion>>& done,
                     std::vector<Tracker::Outcome>& outcomes);

  void submit(Event e, std::unique_ptr<Completion> done);
  void run();

  // How long the writer looks out for the next event before it goes to sleep.
  static constexpr std::chrono::microseconds kLookOut{50};

  Tracker& tracker_;
  std::mutex mutex_;  // guards the four below; held only to hand events over
  std::condition_variable wake_;
  std::vector<Event> waiting_;
  std::vector<std::unique_ptr<Completion>> waitingDone_;
  bool asleep_ = false;  // the writer waits on wake_
  bool stopping_ = false;
  std::atomic<bool> queued_{false};  // waiting_ is not empty; read without the mutex
  std::thread thread_;
};

}  // namespace lomvar::http
