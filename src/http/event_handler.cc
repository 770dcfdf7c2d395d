/*
 * Holds the two ends of recording an event: readEvent turns a request into an event or a finished
 * 400 answer, and eventAnswer turns the result of storing it into a response. Neither touches the
 * tracker.
 */
#include "http/handlers.h"

#include "http/request_form.h"
#include "log/log.h"
#include "time/rfc3339.h"

namespace lomvar::http {

EventRequest readEvent(const Request& request) {
  FormValues form;
  std::string error;
  if (!parseRequestForm(request, form, error)) {
    log::write(log::Level::warn, "Cant pars form Data from Request to add event",
               {{"error", error}});
    return {std::nullopt, {400, "Cant parse form Data"}};
  }
  const std::string timeText = form.first("time");
  // Read now, so that a wait for the state lock does not move the event.
  Event event{"", now()};
  // An empty time skips the parser and keeps the clock reading taken above.
  if (!timeText.empty() && !parseRfc3339(timeText, event.eventTimestamp, error)) {
    log::write(log::Level::warn, "Cant parse time from http get parameter",
               {{"error", error}, {"TimeString", timeText}});
    return {std::nullopt, {400, "Cant parse date from get paremter, please use RFC3339 Data"}};
  }
  // An empty name is let through: such an event ends the running interval.
  event.name = form.first("name");
  return {std::move(event), {}};
}

Response eventAnswer(const std::optional<std::string>& refusal) {
  if (!refusal) return {200, ""};
  log::write(log::Level::warn, "Cant store event from Request", {{"error", *refusal}});
  return {400, "Cant store event: " + *refusal};
}

}  // namespace lomvar::http
