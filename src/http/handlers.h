// The four handlers behind the routes. Each turns a Request into a Response and sets no headers;
// the session frames the answer. Thread-safe: they reach the shared state only through the
// tracker, under its state lock.
#pragma once

#include "http/exchange.h"

namespace lomvar {
class Tracker;
}

namespace lomvar::http {

// "/event": records one event from the form fields "name" and "time" (RFC 3339; the current
// time when absent or empty). Answers 200 with an empty body, or 400 when the form or the time
// cannot be read or the event cannot be stored. Lets AppendError through: the request is then
// dropped without an answer.
Response eventHandler(Tracker& tracker, const Request& request);

// "/" and every unmatched path: the HTML summary of today and the last days.
Response summaryHandler(Tracker& tracker, const Request& request);
// "/tags": the tags as a JSON array.
Response tagsHandler(Tracker& tracker, const Request& request);
// "/state": the whole state table as a JSON object.
Response stateHandler(Tracker& tracker, const Request& request);

}  // namespace lomvar::http
