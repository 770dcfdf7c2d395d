// How the handlers reach the shared state, and the one page on the service's threads.
//
// Threads
//   thread          runs                            may block on               owns
//   main            start-up (replay), then loop 0  the state lock, at start   the Tracker
//                   and the listener                and at the closing step
//   loop 1..N-1     its connections (session.h)     nothing: the state lock    its connections
//                                                   only tried, for kPatience  and their count
//   writer          handed-over events (EventWriter) the state lock, once it   the groups it stores
//                                                   has tried for it for
//                                                   kWriterPatience; its mutex
//   reader          "/state", a large "/", and the  the state lock              the figures and text
//                   short reports when the lock                                 it is making, and the
//                   is not free at once, each made                              requests that wait
//                   once for the requests that                                  for them
//                   wait for it (shared_reports.h)
// The loops are Server's (server.h), one per core; the writer and the reader are the only other
// threads. A stop signal (signals.h) runs on whichever thread it reaches and waits only for the
// append in progress, kAppendWaitSeconds at most.
//
// Locks: the state lock (Tracker) guards the state, the event log's appender and the state's
// held log lines; the EventWriter's mutex guards what waits for the writer thread; the log's
// output mutex guards standard error; the state lock's own queue mutex orders the threads that
// wait for it and is held only inside StateLock::lock(); SharedReports' mutex guards the
// requests that wait for a report. They nest only as state lock, then output mutex (the lines of
// a group go out before the state lock is released); no other lock is taken while the
// EventWriter's mutex or SharedReports' mutex is held.
//
// The event path
//   - The time of an event is read before anything waits (readEvent).
//   - A loop gathers the events of one turn (those its ready connections brought) and, once the
//     turn is over, stores them as one group when it gets the state lock within kPatience (5 us:
//     it tries again and again, without sleeping) and no thread waits for the lock; otherwise it
//     hands them to the writer thread and serves its other connections. A loop that serves a
//     single connection (each session counts itself: EventWriter::LoopConnection) has no other
//     event to wait for, so it tries for the lock at once and, when that fails, hands the event to
//     the writer thread without gathering a turn. So no loop waits for the state lock beyond that spin, and no loop takes the lock
//     from under the writer or the reader thread while they wait for it.
//   - Only the writer thread takes the events handed over. Woken by the first one (it sleeps
//     while none wait), it takes all that wait as one group, stores it under one hold of the state
//     lock, resumes each sender on its own loop (one post per loop) and takes the next group. It
//     tries for the lock for kWriterPatience (50 us) first, without sleeping, and only then waits
//     for it in line (as long as a report holds it): while it only tries, the loops' tries may
//     still succeed, so that the loops go on storing their own turns instead of all handing them
//     over to it.
//   - Every event is stored and credited under the state lock, its line written and the file
//     closed before its answer goes out; so the file's order is the crediting order and the order
//     of the log lines. A failed append abandons its own event alone.
//   - The writer and the reader thread queue for the lock; an event handed over waits at most for
//     the reports under way or queued, the group before it and its own.
//   - Reports take their figures under the state lock and make their text after it is released:
//     on a loop shared, when it can be had at once; on the reader thread exclusively, so that it
//     queues with the writer thread (a shared hold waits behind every waiting writer, and under
//     load the writer thread nearly always waits). "/tags", and "/" of up to 2,000 tags, are made
//     on their loop when the lock can be had at once, on the reader thread otherwise; "/state" and
//     a larger "/" always on the reader thread, which frees their figures before the text is sent.
//     A larger "/" takes its figures in pieces of kSummaryLinesPerPiece lines (handlers.h), each
//     under a hold of its own, so that an event handed over waits for one piece, not the page.
//
// Thread-safe; one StateAccess serves all connections of a server. Destroyed after the loops have
// stopped: it stores the events handed over already and joins its threads.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "http/routes/exchange.h"
#include "http/routes/router.h"
#include "http/state/event_writer.h"
#include "http/state/shared_reports.h"
#include "tracking/tracker.h"

namespace lomvar::http {

class StateAccess {
 public:
  // tracker must outlive the StateAccess.
  explicit StateAccess(Tracker& tracker);
  ~StateAccess();
  StateAccess(const StateAccess&) = delete;
  StateAccess& operator=(const StateAccess&) = delete;

  Tracker& tracker() { return tracker_; }

  // Held by each session for as long as it serves its connection, on the connection's loop.
  using LoopConnection = EventWriter::LoopConnection;

  // Runs route's handler for request, awaiting the state without blocking the caller's loop.
  // Throws AppendError when an event's append fails: the request is then to be dropped.
  boost::asio::awaitable<Response> serve(const Route& route, const Request& request);

 private:
  Tracker& tracker_;
  EventWriter writer_;
  boost::asio::thread_pool reader_{1};
  SharedReports reports_;  // after reader_, which it posts to
};

}  // namespace lomvar::http
