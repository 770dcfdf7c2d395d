/*
 * Answers a request by one of three paths, chosen by the route: events go through the writer
 * thread, off-loop reports run wholly on the reader pool, and other reports try the lock first and
 * use the pool only to wait for it.
 */
#include "http/state_access.h"

#include <algorithm>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/handlers.h"

namespace lomvar::http {

namespace asio = boost::asio;

StateAccess::StateAccess(Tracker& tracker, unsigned readerThreads)
    : tracker_(tracker),
      writer_(tracker),
      readers_(readerThreads != 0 ? readerThreads
                                  : std::max(1u, std::thread::hardware_concurrency())) {}

// Lets reader work finish before the members are destroyed; the pool's own destructor would stop
// it and drop what is queued.
StateAccess::~StateAccess() { readers_.join(); }

asio::awaitable<Response> StateAccess::serve(const Route& route, const Request& request) {
  if (route.report == nullptr) {
    EventRequest read = readEvent(request);
    if (!read.event) co_return std::move(read.refusal);
    auto [error, refusal] =
        co_await writer_.asyncAdd(std::move(*read.event), asio::as_tuple(asio::use_awaitable));
    if (error) std::rethrow_exception(error);
    co_return eventAnswer(refusal);
  }
  const auto take = route.report;
  // What the report needs is taken under the lock; its body is made after the lock is released.
  if (route.offLoop) {
    std::string made = co_await asio::co_spawn(
        readers_, [&]() -> asio::awaitable<std::string> { co_return tracker_.read(take)(); },
        asio::use_awaitable);
    co_return Response{200, std::move(made)};
  }
  std::optional<ReportBody> body = tracker_.tryRead(take);
  if (!body) {
    body = co_await asio::co_spawn(
        readers_, [&]() -> asio::awaitable<ReportBody> { co_return tracker_.read(take); },
        asio::use_awaitable);
  }
  // Runs on the caller's loop even when the pool took the body, since co_await resumes there.
  co_return Response{200, (*body)()};
}

}  // namespace lomvar::http
