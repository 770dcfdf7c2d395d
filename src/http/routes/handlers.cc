#include "http/routes/handlers.h"

#include <memory>

#include "http/routes/json.h"
#include "http/routes/reports.h"
#include "http/routes/request_form.h"
#include "text/messages.h"
#include "time/rfc3339.h"

namespace lomvar::http {

EventRequest readEvent(const Request& request, LogSink& log) {
  FormValues form;
  std::string error;
  if (!parseRequestForm(request, form, error)) {
    log.write(log::Level::warn, msg::kCantParseForm, {{"error", error}});
    return {std::nullopt, {400, std::string(msg::kFormRefusedBody)}};
  }
  const std::string timeText = form.first("time");
  // Read now, so that a wait for the state lock does not move the event.
  Event event{"", now()};
  if (!timeText.empty() && !parseRfc3339(timeText, event.eventTimestamp, error)) {
    log.write(log::Level::warn, msg::kCantParseTimeFromRequest,
              {{"error", error}, {"TimeString", timeText}});
    return {std::nullopt, {400, std::string(msg::kTimeRefusedBody)}};
  }
  event.name = form.first("name");
  return {std::move(event), {}};
}

Response eventAnswer(const std::optional<std::string>& refusal, LogSink& log) {
  if (!refusal) return {200, ""};
  log.write(log::Level::warn, msg::kCantStoreEvent, {{"error", *refusal}});
  return {400, std::string(msg::kStoreRefusedBodyPrefix) + *refusal};
}

ReportBody summaryBody(const State& state) {
  // The coarse clock: a reading for each tag and day key is cheap then, and the lock is held
  // for the lookups alone.
  return [f = std::make_shared<const SummaryFigures>(
              summaryFigures(state.currentState(), coarseNow))] { return summaryText(*f); };
}

ReportPieces summaryPieces() {
  auto taker = std::make_shared<SummaryTaker>(coarseNow);
  return [taker](const State& state) -> std::optional<ReportBody> {
    if (!taker->takeSome(state.currentState(), kSummaryTagsPerPiece)) return std::nullopt;
    return [taker] { return summaryText(taker->figures()); };
  };
}

ReportBody tagsBody(const State& state) {
  return [tags = tagsJson(state.currentState())]() mutable { return std::move(tags); };
}

ReportBody stateBody(const State& state) {
  return [s = std::make_shared<const StateSnapshot>(snapshotOf(state.currentState()))] {
    return snapshotJson(*s);
  };
}

}  // namespace lomvar::http
