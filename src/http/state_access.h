// How the handlers reach the shared state without an event loop ever waiting for the state lock.
// Events are stored as event_writer.h says. A short report is made on its connection's loop when
// the lock can be had at once; when a writer holds it or waits for it, it is made on one of the
// reader threads, which may wait, while the loop serves its other connections. A long report
// ("/state") is always made on a reader thread.
//
// Thread-safe; one StateAccess serves all connections of a server.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "http/event_writer.h"
#include "http/exchange.h"
#include "http/router.h"
#include "tracking/tracker.h"

namespace lomvar::http {

class StateAccess {
 public:
  // tracker must outlive the StateAccess. readerThreads 0: one per core, so that a short report
  // that cannot have the lock at once does not queue behind long ones.
  explicit StateAccess(Tracker& tracker, unsigned readerThreads = 0);
  // Stores the events handed over already and joins its threads.
  ~StateAccess();
  StateAccess(const StateAccess&) = delete;
  StateAccess& operator=(const StateAccess&) = delete;

  Tracker& tracker() { return tracker_; }

  // Runs route's handler for request, awaiting the state without blocking the caller's loop.
  // Throws AppendError when an event's append fails: the request is then to be dropped.
  boost::asio::awaitable<Response> serve(const Route& route, const Request& request);

 private:
  Tracker& tracker_;
  EventWriter writer_;
  boost::asio::thread_pool readers_;
};

}  // namespace lomvar::http
