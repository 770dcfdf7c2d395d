// One request as the handlers see it and the answer they give. The session fills in a Request
// from the parsed head (and the body, when the handler's form reads it) and turns the Response
// into bytes on the wire by the framing rules (framing.h). Plain value types.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "http/routes/url.h"

namespace lomvar::http {

struct Request {
  std::string method;  // as sent: "GET", "post", ...
  RequestTarget target;
  std::string contentType;  // the Content-Type header, "" when absent
  // The body, read by the session for handlers whose form takes it (see formReadsBody), up to
  // one byte past the form limit; bodyError is the text of a failed read ("unexpected EOF").
  bool bodyRead = false;
  std::string body;
  std::string bodyError;
};

struct Response {
  Response() = default;
  Response(unsigned s, std::string b) : status(s), body(std::move(b)) {}
  // An answer whose body is shared with others (a report made once for the requests that waited
  // for it together): the bytes are not copied, and go when the last answer that holds them does.
  Response(unsigned s, std::shared_ptr<const std::string> b) : status(s), shared(std::move(b)) {}

  // The body's bytes: the shared ones when there are.
  std::string_view bytes() const { return shared ? std::string_view(*shared) : body; }

  unsigned status = 200;
  std::string body;
  std::shared_ptr<const std::string> shared;
  // Set only by the HTTP layer's own answers (the redirect page); handlers leave it empty and
  // the content type follows from the body.
  std::string contentType;
  std::string location;          // the Location header of a redirect
  bool closeConnection = false;  // the HTTP layer's own answers only
};

}  // namespace lomvar::http
