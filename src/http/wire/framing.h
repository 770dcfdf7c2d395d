// How a response goes on the wire, since handlers set no headers: its Content-Length, chunked
// transfer coding or an unframed body ended by closing; its Connection header; whether the
// connection stays open. The whole body is known when this is decided. Pure; thread-safe.
#pragma once

#include <cstddef>

namespace lomvar::http {

// Bodies up to this size go out with a Content-Length, longer ones chunked.
inline constexpr std::size_t kMaxUnchunkedBody = 2048;

struct FramingInput {
  bool http11 = true;             // the request's version is 1.1 (else 1.0)
  bool head = false;              // a HEAD request: the body is not sent
  bool wants10KeepAlive = false;  // HTTP/1.0 with "Connection: keep-alive"
  bool wantsClose = false;        // "Connection: close"
  bool forceClose = false;        // the server closes after this response anyway
  std::size_t bodySize = 0;
};

struct Framing {
  enum class Connection { none, keepAlive, close };
  bool contentLength = false;  // send Content-Length: bodySize
  bool chunked = false;        // send the body chunked
  bool sendBody = true;
  Connection connection = Connection::none;
  bool closeAfter = false;  // close the connection after the response
};

Framing decideFraming(const FramingInput& in);

}  // namespace lomvar::http
