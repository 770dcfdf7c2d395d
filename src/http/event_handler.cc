#include "http/handlers.h"

#include "http/request_form.h"
#include "log/log.h"
#include "time/rfc3339.h"
#include "tracking/tracker.h"

namespace lomvar::http {

Response eventHandler(Tracker& tracker, const Request& request) {
  FormValues form;
  std::string error;
  if (!parseRequestForm(request, form, error)) {
    log::write(log::Level::warn, "Cant pars form Data from Request to add event",
               {{"error", error}});
    return {400, "Cant parse form Data"};
  }
  const std::string timeText = form.first("time");
  // Read before the state lock is taken, so a wait for the lock does not move the event.
  Event event{"", now()};
  if (!timeText.empty() && !parseRfc3339(timeText, event.eventTimestamp, error)) {
    log::write(log::Level::warn, "Cant parse time from http get parameter",
               {{"error", error}, {"TimeString", timeText}});
    return {400, "Cant parse date from get paremter, please use RFC3339 Data"};
  }
  event.name = form.first("name");
  if (const auto refusal = tracker.addEvent(event)) {
    log::write(log::Level::warn, "Cant store event from Request", {{"error", *refusal}});
    return {400, "Cant store event: " + *refusal};
  }
  return {200, ""};
}

}  // namespace lomvar::http
