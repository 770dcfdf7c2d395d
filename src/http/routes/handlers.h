// What the routes do, apart from how they reach the shared state (state_access.h). Pure apart
// from the clock and the sink their lines go to; thread-safe.
//
// "/event" records one event from the form fields "name" and "time" (RFC 3339; the current time
// when absent or empty): readEvent turns the request into the event or the 400 answer that
// refuses it, and eventAnswer gives the answer once the event is stored (200, empty) or refused
// as unstorable (400). "/", "/tags" and "/state" answer 200 with a body made from the state.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "http/routes/exchange.h"
#include "log/sink.h"
#include "tracking/state.h"

namespace lomvar::http {

struct EventRequest {
  std::optional<Event> event;  // set: to be stored
  Response refusal;            // otherwise: the answer
};

// The event of a request to "/event". The time is read from the clock here, before anything
// waits. A form or a time that cannot be read gives the refusal, with its "warn" line to log.
EventRequest readEvent(const Request& request, LogSink& log);

// The answer to a stored event (no refusal), or to one refused as unstorable, with the "warn"
// line of the refusal to log.
Response eventAnswer(const std::optional<std::string>& refusal, LogSink& log);

// The reports: the summary page (today and the last days, by the clock), the tags as a JSON
// array, the whole state table as a JSON object. Each takes what it needs from the state while
// the state lock is held and returns what makes the body once the lock is released: "/tags" its
// finished text, "/" and "/state" their figures (SummaryFigures, StateSnapshot), whose text takes
// longer. What makes the body holds the figures until it is destroyed.
using ReportBody = std::function<std::string()>;
ReportBody summaryBody(const State& state);
ReportBody tagsBody(const State& state);
ReportBody stateBody(const State& state);

// A report whose figures are taken in pieces, the state lock released between two, so that a
// large table does not keep events waiting: each call takes the next piece while the caller
// holds the lock, and the last returns what makes the body. One ReportPieces serves one request.
using ReportPieces = std::function<std::optional<ReportBody>(const State&)>;
// The summary page's (SummaryTaker), both figures of kSummaryTagsPerPiece tags at a time: about
// half a millisecond (bench/reports_bench.cc: the figures of 300,000 tags take 32 ms).
ReportPieces summaryPieces();
inline constexpr std::size_t kSummaryTagsPerPiece = 4096;

}  // namespace lomvar::http
