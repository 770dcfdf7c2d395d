// The form of a request: the fields of its query string and, for POST, PUT and PATCH with the
// media type application/x-www-form-urlencoded, of its body, body values first. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "http/routes/exchange.h"
#include "http/routes/form.h"

namespace lomvar::http {

// Whether parsing the form of such a request reads its body.
bool formReadsBody(std::string_view method, std::string_view contentType);

// The request's form. The body counts only when formReadsBody() and the session read it. On
// failure returns false with error set to the first error: the media type's, the body read's,
// "http: POST too large", the body's pairs', then the query's. The pairs read before or around an
// error are kept in out.
bool parseRequestForm(const Request& request, FormValues& out, std::string& error);

}  // namespace lomvar::http
