#include "http/state/shared_reports.h"

#include <optional>

#include "http/routes/handlers.h"

namespace lomvar::http {
namespace {

// The body of route's report. Its figures are taken under the state lock: in one hold, or a piece
// in each when the report is taken in pieces, so that the events queued meanwhile are stored
// between two. The figures are freed before this returns.
std::string makeBody(Tracker& tracker, const Route& route) {
  if (route.pieces == nullptr) return tracker.read(route.report)();
  const ReportPieces pieces = route.pieces();
  for (;;) {
    std::optional<ReportBody> body = tracker.read(pieces);
    if (body) return (*body)();
  }
}

}  // namespace

void SharedReports::join(const Route& route, std::unique_ptr<ReportCompletion> done) {
  Waiting& waiting = waiting_[&route];
  waiting.push_back(std::move(done));
  if (waiting.size() == 1) boost::asio::post(reader_, [this, &route] { make(route); });
}

void SharedReports::make(const Route& route) {
  // The requests that join after this one began (their joins run after it) wait for the next
  // making, whose figures are taken after they came.
  Waiting requests;
  std::swap(requests, waiting_[&route]);
  const auto body = std::make_shared<const std::string>(makeBody(tracker_, route));
  for (std::unique_ptr<ReportCompletion>& done : requests) {
    const boost::asio::any_io_executor executor = done->work.get_executor();
    boost::asio::post(
        executor, [done = std::move(done), body]() mutable { done->complete(std::move(body)); });
  }
}

}  // namespace lomvar::http
