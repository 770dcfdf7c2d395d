// Where the service's events are stored, without an event loop ever waiting for the state lock.
// A connection's loop stores its event itself when it gets the state lock within a few
// microseconds (kPatience): no other thread is involved, and its sender goes on at once. When it
// does not (a report holds the lock, or other events keep it busy), the event goes to the writer
// thread, which may wait for the lock (writers go first); it stores the events that have come to
// it as one group under one hold of the lock (Tracker::addEvents), then resumes their senders
// with one post to each of their loops, while the loops serve their other connections. Every
// event is stored and credited under the lock, so the file's order is the order of crediting,
// and the events' log lines come out in that order too.
//
// Thread-safe: asyncAdd may be called from any thread. The completion runs on the executor
// associated with the caller's handler (the connection's loop).
#pragma once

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

  // Stores and credits e, on this thread or on the writer thread. Completes with (error,
  // refusal): the AppendError of a failed append, or the refusal text of an event that cannot be
  // stored, or neither.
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

  struct Group {
    std::vector<Event> events;
    std::vector<std::unique_ptr<Completion>> done;
    std::vector<Tracker::Outcome> outcomes;
  };

  void submit(Event e, std::unique_ptr<Completion> done);
  void run();

  // How long a loop tries for the state lock before it hands its event to the writer thread:
  // about as long as one append takes, far less than a report holds the lock. Measured with
  // wrk -t8 on /event?name=x (Release, best of two 5 s runs, append floor 282,000/s): 0 us
  // 161k/s at 128 connections and 86k/s at 8; 5 us 160k and 96k; 20 us 170k and 80k; 50 us 157k
  // and 80k.
  static constexpr std::chrono::microseconds kPatience{5};

  Tracker& tracker_;
  std::mutex mutex_;  // guards the members below; held only to hand events over
  std::condition_variable wake_;
  Group waiting_;
  bool asleep_ = false;  // the writer thread waits on wake_
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace lomvar::http
