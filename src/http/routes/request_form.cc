/*
 * Collects form fields into out from two sources in a fixed order, the body and then the query, so
 * body values come first. Both entry points decide about the body with the same two checks, the
 * method and the parsed media type, so they agree on when it counts. An error does not stop the
 * work: the first one is kept and the query is still parsed.
 */
#include "http/routes/request_form.h"

#include "text/messages.h"

namespace lomvar::http {
namespace {

constexpr std::string_view kFormType = "application/x-www-form-urlencoded";

bool methodHasFormBody(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// The media type of a Content-Type value; an absent or empty one counts as a stream of bytes.
std::string mediaTypeOf(std::string_view contentType, std::string& error) {
  std::string mediaType;
  if (!parseMediaType(contentType.empty() ? "application/octet-stream" : contentType, mediaType,
                      error)) {
    return mediaType;  // still set for an invalid parameter
  }
  error.clear();
  return mediaType;
}

}  // namespace

bool formReadsBody(std::string_view method, std::string_view contentType) {
  if (!methodHasFormBody(method)) return false;
  std::string error;
  // The parse error is dropped: a form type with an invalid parameter still has its body read.
  return mediaTypeOf(contentType, error) == kFormType;
}

bool parseRequestForm(const Request& request, FormValues& out, std::string& error) {
  error.clear();
  if (methodHasFormBody(request.method)) {
    std::string typeError;
    const std::string mediaType = mediaTypeOf(request.contentType, typeError);
    error = typeError;
    if (mediaType == kFormType && request.bodyRead) {
      if (!request.bodyError.empty()) {
        if (error.empty()) error = request.bodyError;
      } else if (request.body.size() > kMaxFormBodyBytes) {
        // A body of exactly kMaxFormBodyBytes is still parsed.
        error = msg::kPostTooLarge;
      } else {
        std::string bodyError;
        // The parse stands left of && so that it runs even when the media type has already set
        // error.
        if (!parseUrlEncoded(request.body, out, bodyError) && error.empty()) error = bodyError;
      }
    }
  }
  std::string queryError;
  if (!parseUrlEncoded(request.target.rawQuery, out, queryError) && error.empty()) {
    error = queryError;
  }
  return error.empty();
}

}  // namespace lomvar::http
