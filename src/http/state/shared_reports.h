// The reports made on the reader thread ("/state" and a large "/"), one body for all requests of a
// report that wait together: a request joins the next making of its report, whose figures are
// taken after every request in it came, so each gets an answer as fresh as one made for it alone,
// and eight clients that read "/state" over and over wait for one making each, not for eight. The
// requests of one making share its bytes (reference-counted): they go when the last of them does.
// A request for a reusable report (router.h) gets the last body made while some answer still holds
// it and no event has been handled since its figures were taken.
//
// Thread-safe: asyncMake may be called from any loop. What waits is the reader thread's alone
// (each request joins there, in the order it came), so no lock guards it. Each completion runs on
// its caller's loop. The loops must have stopped (their io_contexts still exist) before the reader
// thread is joined; the makings still queued then complete on no loop.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "http/routes/router.h"
#include "http/state/waiter.h"
#include "tracking/tracker.h"

namespace lomvar::http {

// A report's body, shared by the requests that wait for one making.
using SharedBody = std::shared_ptr<const std::string>;
// A request waiting for its report's body.
using ReportCompletion = Waiter<SharedBody>;

class SharedReports {
 public:
  // The reports of tracker's state, made on reader; both must outlive the SharedReports.
  SharedReports(Tracker& tracker, boost::asio::thread_pool& reader)
      : tracker_(tracker), reader_(reader) {}
  SharedReports(const SharedReports&) = delete;
  SharedReports& operator=(const SharedReports&) = delete;

  // Makes route's report (route.report, or route.pieces when it has them) on the reader thread,
  // with the requests for it that come before its making begins. Completes with the body, shared
  // by them, on the executor associated with the handler (the caller's loop).
  template <class Token>
  auto asyncMake(const Route& route, Token&& token) {
    return boost::asio::async_initiate<Token, void(SharedBody)>(
        [this, &route](auto handler) {
          std::unique_ptr<ReportCompletion> done = makeWaiter<SharedBody>(std::move(handler));
          boost::asio::post(reader_, [this, &route, d = std::move(done)]() mutable {
            join(route, std::move(d));
          });
        },
        token);
  }

 private:
  using Waiting = std::vector<std::unique_ptr<ReportCompletion>>;
  using Body = SharedBody;
  // The last body made of a reusable report, and the events handled when its figures were taken.
  struct Made {
    std::weak_ptr<const std::string> body;
    uint64_t events = 0;
  };
  // Hands body to done on its loop.
  static void answer(std::unique_ptr<ReportCompletion> done, Body body);
  // On the reader thread: adds done to the requests that wait for route's next making, and queues
  // that making when done is the first of them.
  void join(const Route& route, std::unique_ptr<ReportCompletion> done);
  // On the reader thread: takes the requests that wait for route, makes its body once, and hands
  // it to each of them on its loop.
  void make(const Route& route);

  Tracker& tracker_;
  boost::asio::thread_pool& reader_;
  std::map<const Route*, Waiting> waiting_;  // the reader thread's
  std::map<const Route*, Made> made_;        // the reader thread's
};

}  // namespace lomvar::http
