// How the handlers reach the shared state, and the one page on the service's threads and locks.
//
// Threads
//   thread        runs                                  may wait for                 owns
//   main          start-up (the replay), then loop 0,   the state lock               the Tracker,
//                 the listener; the closing step                                     the sink
//   loop 1..N-1   its connections (session.h): reads,   the state lock: the groups   its
//                 stores events, makes the short        and report pieces queued     connections
//                 reports, answers                      before its own
//   reader        "/state" and a large "/", made once   the state lock, as a loop    the figures and
//                 for the requests that wait for them                                text it makes
//                 (shared_reports.h)
// The loops are Server's (server.h), one for each CPU the process may use (its affinity mask);
// loops 1..N-1 are named lomvar-loop and the reader lomvar-reader (top -H, /proc/PID/task). A
// stop signal (signals.h) runs on whichever thread it reaches and waits only for the append in
// progress, kAppendWaitSeconds at most.
//
// Locks, in the order they are taken:
//   1. the state lock (Tracker): the state, the event log's appends and the held log lines; a
//      queue of callers behind one mutex, which is held only to join the queue, look at it and
//      leave it;
//   2. the sink's output mutex (FdLog): standard error, held for one write.
// Asio's own queues (a loop's, the reader's) lock inside Asio; no lock of the service is held
// while a completion is posted.
//
// The event path (tracker.h), in the shape of LevelDB's DBImpl::Write
//   - An event's time is read before anything waits (readEvent).
//   - The loop that received it stores it on its own thread: it queues the event and waits, on its
//     own turn (a futex word, sync/turn.h), until another stored it or it is at the front.
//   - The front takes the events queued behind it as one group (up to Tracker::kGroupBytes of
//     lines), appends them with one open, one write and one close, credits them in that order,
//     writes their log lines in one piece, gives each its own outcome (a failed append abandons
//     its event alone), lets the next in and wakes it, then wakes each of its group. A waiting
//     loop is woken by the one that hands the lock on alone: a group's front, or the last reader.
//   - So an event waits for the groups and report pieces queued before it, never for one that
//     came after, nor for a client; the line is in the file, closed, before its answer goes out;
//     and the file's order is the crediting order and the order of the log lines.
//
// The reports
//   - Reports take their figures under the state lock, shared with other reports, and make their
//     text after it is released. A report that comes while an event waits queues behind it.
//   - "/tags", and "/" of up to 2,000 tags, are made on their loop. "/state" and a larger "/" on
//     the reader thread, which makes one body for all requests that wait for it and hands them the
//     same bytes. "/state" takes its figures (pointers, about 9 ms for 1,000 tags x 365 days) in
//     one hold; a larger "/" a piece of kSummaryTagsPerPiece tags (handlers.h) in each hold, both
//     figures of a tag in the same one, so that an event waits for one piece, not for the page.
//
// Thread-safe; one StateAccess serves all connections of a server. Destroyed after the loops have
// stopped: it joins the reader thread.
#pragma once

#include <pthread.h>

#include <future>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "http/routes/exchange.h"
#include "http/routes/router.h"
#include "http/state/shared_reports.h"
#include "log/sink.h"
#include "tracking/tracker.h"

namespace lomvar::http {

class StateAccess {
 public:
  // tracker must outlive the StateAccess; the lines of the handlers go to its sink.
  explicit StateAccess(Tracker& tracker) : tracker_(tracker), reports_(tracker, reader_) {
    std::promise<void> named;
    boost::asio::post(reader_, [&named] {
      ::pthread_setname_np(::pthread_self(), "lomvar-reader");
      named.set_value();
    });
    named.get_future().wait();
  }
  ~StateAccess() { reader_.join(); }
  StateAccess(const StateAccess&) = delete;
  StateAccess& operator=(const StateAccess&) = delete;

  Tracker& tracker() { return tracker_; }
  LogSink& log() { return tracker_.log(); }

  // Runs route's handler for request. An event is stored on the calling thread before this
  // returns; a long report is awaited from the reader thread. Throws AppendError when an event's
  // append fails: the request is then to be dropped.
  boost::asio::awaitable<Response> serve(const Route& route, const Request& request);

 private:
  Tracker& tracker_;
  boost::asio::thread_pool reader_{1};
  SharedReports reports_;  // after reader_, which it posts to
};

}  // namespace lomvar::http
