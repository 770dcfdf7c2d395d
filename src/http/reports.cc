#include "http/handlers.h"

namespace lomvar::http {

Response summaryHandler(const Request&) { return {200, ""}; }
Response tagsHandler(const Request&) { return {200, ""}; }
Response stateHandler(const Request&) { return {200, ""}; }

}  // namespace lomvar::http
