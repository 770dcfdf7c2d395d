// Where the service's events are stored, without an event loop ever waiting for the state lock.
// Events wait in one queue, and one thread at a time, the drainer, stores all that waits as one
// group under one hold of the lock (Tracker::addEvents), so that the lock is not handed from
// thread to thread for every event.
//   - An event that finds nobody draining makes its own loop the drainer. It stores the group when
//     it gets the lock within a few microseconds (kPatience), and resumes its senders; with no
//     other event about, nothing but its own loop is involved.
//   - When others came in meanwhile (events are coming in faster than one loop stores them), or a
//     report holds the lock, the writer thread takes the role over. It may wait for the lock; it
//     stores group after group while events keep coming, and hands their senders to the Resumer
//     (resumer.h), so that waking the loops does not hold up the next group. It gives the role
//     up when it finds the queue empty; when events come in within a short while (idleSpin) and
//     no loop has taken the role by then, it takes it again without being woken.
// Every event is stored and credited under the lock, so the file's order is the order of
// crediting, and the events' log lines come out in that order too.
//
// Thread-safe: asyncAdd may be called from any thread. The completion runs on the executor
// associated with the caller's handler (the connection's loop). The loops that add events must
// have stopped when the EventWriter is destroyed; it stores what still waits.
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

#include "http/resumer.h"
#include "tracking/tracker.h"

namespace lomvar::http {

class EventWriter {
 public:
  // Starts the writer thread for tracker, which must outlive the EventWriter.
  explicit EventWriter(Tracker& tracker);
  // Stores what waits still, then joins the threads.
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
          struct Done final : EventCompletion {
            explicit Done(Handler h)
                : EventCompletion(boost::asio::get_associated_executor(h)), handler(std::move(h)) {}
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
  struct Group {
    std::vector<Event> events;
    Completions done;
    std::vector<Tracker::Outcome> outcomes;
  };

  void submit(Event e, std::unique_ptr<EventCompletion> done);
  // Stores what waits on the calling loop, which holds the drainer's role.
  void drainOnLoop();
  // Takes what waits, as the drainer. An empty group means that the role has been given up.
  Group take();
  // Gives the role (and with it what waits) to the writer thread.
  void handToWriter();
  // Waits until the writer thread holds the role; false when it is to stop.
  bool awaitRole();
  void run();

  // How long a loop tries for the state lock before the writer thread takes its group over:
  // about as long as one append takes, far less than a report holds the lock.
  static constexpr std::chrono::microseconds kPatience{5};

  Tracker& tracker_;
  Resumer resumer_;
  std::mutex mutex_;  // guards the members below; held only to hand events over
  std::condition_variable wake_;
  Group waiting_;
  bool draining_ = false;         // a thread holds the drainer's role
  bool writerTakesOver_ = false;  // the role has been given to the writer thread
  bool writerAsleep_ = false;
  bool stopping_ = false;
  // Read without the mutex by the writer thread while it looks for work.
  std::atomic<bool> eventsWait_{false};  // waiting_ is not empty
  std::atomic<bool> handedOver_{false};  // writerTakesOver_
  std::thread thread_;
};

}  // namespace lomvar::http
