#include "http/state/shared_reports.h"

#include <optional>

#include <boost/asio/post.hpp>

#include "http/routes/handlers.h"

namespace lomvar::http {
namespace {

// The body of route's report. Its figures are taken under exclusive holds of the state lock
// (queued with the writer thread, so that a steady stream of events cannot keep them from being
// taken): in one, or a piece in each when the report is taken in pieces, so that the events handed
// over meanwhile are stored between two. The figures are freed before this returns.
std::string makeBody(Tracker& tracker, const Route& route) {
  if (route.pieces == nullptr) {
    const ReportBody body = tracker.readAlone(route.report);
    return body();
  }
  const ReportPieces pieces = route.pieces();
  for (;;) {
    std::optional<ReportBody> body = tracker.readAlone(pieces);
    if (body) return (*body)();
  }
}

}  // namespace

void SharedReports::join(const Route& route, std::unique_ptr<ReportCompletion> done) {
  bool first;
  {
    MutexLock lock(mutex_);
    Waiting& waiting = waiting_[&route];
    first = waiting.empty();
    waiting.push_back(std::move(done));
  }
  if (first) boost::asio::post(reader_, [this, &route] { make(route); });
}

void SharedReports::make(const Route& route) {
  Waiting requests;
  {
    // Those that join from now on wait for the next making, whose figures are taken after they
    // came.
    MutexLock lock(mutex_);
    std::swap(requests, waiting_[&route]);
  }
  const auto body = std::make_shared<const std::string>(makeBody(tracker_, route));
  for (std::unique_ptr<ReportCompletion>& done : requests) {
    const boost::asio::any_io_executor executor = done->work.get_executor();
    boost::asio::post(
        executor, [done = std::move(done), body]() mutable { done->complete(std::move(body)); });
  }
}

}  // namespace lomvar::http
