#include "http/state/shared_reports.h"

#include <optional>

#include "http/routes/handlers.h"

namespace lomvar::http {
namespace {

// The body of route's report. Its figures are taken under the state lock: in one hold (with the
// number of events handled then), or a piece in each when the report is taken in pieces, so that
// the events queued meanwhile are stored between two. The figures are freed before this returns.
std::string makeBody(Tracker& tracker, const Route& route, uint64_t& events) {
  if (route.pieces == nullptr) {
    return tracker.read([&](const State& s) {
      events = s.eventsHandled();
      return route.report(s);
    })();
  }
  const ReportPieces pieces = route.pieces();
  for (;;) {
    std::optional<ReportBody> body = tracker.read(pieces);
    if (body) return (*body)();
  }
}

}  // namespace

void SharedReports::join(const Route& route, std::unique_ptr<ReportCompletion> done) {
  if (const auto made = made_.find(&route); made != made_.end()) {
    Body body = made->second.body.lock();
    if (body &&
        tracker_.read([](const State& s) { return s.eventsHandled(); }) == made->second.events) {
      return answer(std::move(done), std::move(body));
    }
  }
  Waiting& waiting = waiting_[&route];
  waiting.push_back(std::move(done));
  if (waiting.size() == 1) boost::asio::post(reader_, [this, &route] { make(route); });
}

void SharedReports::make(const Route& route) {
  // The requests that join after this one began (their joins run after it) wait for the next
  // making, whose figures are taken after they came.
  Waiting requests;
  std::swap(requests, waiting_[&route]);
  uint64_t events = 0;
  const auto body = std::make_shared<const std::string>(makeBody(tracker_, route, events));
  if (route.reusable) made_[&route] = {body, events};
  for (std::unique_ptr<ReportCompletion>& done : requests) answer(std::move(done), body);
}

void SharedReports::answer(std::unique_ptr<ReportCompletion> done, Body body) {
  const boost::asio::any_io_executor executor = done->work.get_executor();
  boost::asio::post(executor, [done = std::move(done), body = std::move(body)]() mutable {
    done->complete(std::move(body));
  });
}

}  // namespace lomvar::http
