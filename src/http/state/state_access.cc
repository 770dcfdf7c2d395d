/*
 * Answers a request from a coroutine on its connection's loop. An event is parsed, then stored
 * alone, with its turn or by the writer thread; a report is read here if small enough, else made
 * on the reader thread. Where another thread does the work, the coroutine suspends until the
 * result comes back.
 */
#include "http/state/state_access.h"

#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/routes/handlers.h"

namespace lomvar::http {

namespace asio = boost::asio;

StateAccess::StateAccess(Tracker& tracker)
    : tracker_(tracker), writer_(tracker), reports_(tracker, reader_) {}

// Joined before the members go: reports_ is destroyed ahead of reader_, and a queued making still
// uses it.
StateAccess::~StateAccess() { reader_.join(); }

asio::awaitable<Response> StateAccess::serve(const Route& route, const Request& request) {
  if (route.report == nullptr) {
    EventRequest read = readEvent(request);
    if (!read.event) co_return std::move(read.refusal);
    const asio::any_io_executor loop = co_await asio::this_coro::executor;
    // Not moved from, since the event is handed on below when no outcome comes back.
    EventWriter::AloneTry alone = writer_.tryAddAlone(loop, *read.event);
    if (alone.outcome) {
      if (alone.outcome->error) std::rethrow_exception(alone.outcome->error);
      co_return eventAnswer(alone.outcome->refusal);
    }
    // A lone connection's event that found the lock held goes to the writer thread without
    // trying for the lock again: no other event can join its turn.
    std::tuple<std::exception_ptr, std::optional<std::string>> done;
    if (alone.alone) {
      done = co_await writer_.asyncAdd(std::move(*read.event), asio::as_tuple(asio::use_awaitable));
    } else {
      done = co_await writer_.asyncAddInTurn(std::move(*read.event),
                                             asio::as_tuple(asio::use_awaitable));
    }
    auto& [error, refusal] = done;
    if (error) std::rethrow_exception(error);
    co_return eventAnswer(refusal);
  }
  const auto take = route.report;
  if (route.loopTags != 0) {
    // Outer empty: lock not had. Inner empty: too many tags, as 2001 with loopTags 2000. Both fall
    // through to the reader thread.
    std::optional<std::optional<ReportBody>> body =
        tracker_.tryRead([&](const State& s) -> std::optional<ReportBody> {
          if (s.currentState().size() > route.loopTags) return std::nullopt;
          return take(s);
        });
    if (body && *body) co_return Response{200, (**body)()};
  }
  const std::shared_ptr<const std::string> made =
      co_await reports_.asyncMake(route, asio::use_awaitable);
  // Copied, because other requests may share this body.
  co_return Response{200, *made};
}

}  // namespace lomvar::http
