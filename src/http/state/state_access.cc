#include "http/state/state_access.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "http/routes/handlers.h"

namespace lomvar::http {

namespace asio = boost::asio;

namespace {

// The body of a report, its figures taken under the state lock and freed before it returns.
std::string makeReport(Tracker& tracker, ReportBody (*take)(const State&)) {
  const ReportBody body = tracker.readAlone(take);
  return body();
}

// The body of a report taken in pieces, each under its own exclusive hold of the state lock, so
// that the events handed over meanwhile are stored between two.
std::string makeInPieces(Tracker& tracker, const ReportPieces& pieces) {
  for (;;) {
    std::optional<ReportBody> body = tracker.readAlone(pieces);
    if (body) return (*body)();
  }
}

}  // namespace

StateAccess::StateAccess(Tracker& tracker) : tracker_(tracker), writer_(tracker) {}

StateAccess::~StateAccess() { reader_.join(); }

asio::awaitable<Response> StateAccess::serve(const Route& route, const Request& request) {
  if (route.report == nullptr) {
    EventRequest read = readEvent(request);
    if (!read.event) co_return std::move(read.refusal);
    Tracker::Outcome outcome;
    if (std::optional<Tracker::Outcome> stored = writer_.tryAdd(*read.event)) {
      outcome = std::move(*stored);
    } else {
      auto [error, refusal] =
          co_await writer_.asyncAdd(std::move(*read.event), asio::as_tuple(asio::use_awaitable));
      outcome = {std::move(refusal), error};
    }
    if (outcome.error) std::rethrow_exception(outcome.error);
    co_return eventAnswer(outcome.refusal);
  }
  const auto take = route.report;
  if (route.loopTags != 0) {
    std::optional<std::optional<ReportBody>> body =
        tracker_.tryRead([&](const State& s) -> std::optional<ReportBody> {
          if (s.currentState().size() > route.loopTags) return std::nullopt;
          return take(s);
        });
    if (body && *body) co_return Response{200, (**body)()};
  }
  std::string made = co_await asio::co_spawn(
      reader_,
      [&]() -> asio::awaitable<std::string> {
        co_return route.pieces ? makeInPieces(tracker_, route.pieces())
                               : makeReport(tracker_, take);
      },
      asio::use_awaitable);
  co_return Response{200, std::move(made)};
}

}  // namespace lomvar::http
