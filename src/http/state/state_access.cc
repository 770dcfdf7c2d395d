/*
 * Answers a routed request in one of three ways: by storing an event, by making a report on the
 * calling thread, or by awaiting one from reports_.
 */
#include "http/state/state_access.h"

#include <boost/asio/use_awaitable.hpp>

#include "http/routes/handlers.h"

namespace lomvar::http {

namespace asio = boost::asio;

asio::awaitable<Response> StateAccess::serve(const Route& route, const Request& request) {
  if (route.report == nullptr) {
    EventRequest read = readEvent(request, log());
    if (!read.event) co_return std::move(read.refusal);
    co_return eventAnswer(tracker_.addEvent(*read.event), log());
  }
  // Zero sends the report straight to reports_, whatever the number of tags.
  if (route.loopTags != 0) {
    std::optional<ReportBody> body =
        tracker_.read([&](const State& s) -> std::optional<ReportBody> {
          // Checked in the same hold that takes the figures, so the count cannot change in
          // between; a size equal to loopTags still passes.
          if (s.currentState().size() > route.loopTags) return std::nullopt;
          return route.report(s);
        });
    if (body) co_return Response{200, (*body)()};
  }
  co_return Response{200, co_await reports_.asyncMake(route, asio::use_awaitable)};
}

}  // namespace lomvar::http
