#include "http/wire/framing.h"

namespace lomvar::http {

Framing decideFraming(const FramingInput& in) {
  Framing f;
  f.sendBody = !in.head;
  // A HEAD answer with nothing in it has no length to tell: it may be a handler that wrote
  // nothing because it saw HEAD.
  f.contentLength = in.bodySize <= kMaxUnchunkedBody && !(in.head && in.bodySize == 0);
  f.closeAfter = in.forceClose;
  if (in.wants10KeepAlive && (in.head || f.contentLength)) {
    f.connection = Framing::Connection::keepAlive;
  } else if (!in.http11 || in.wantsClose) {
    f.closeAfter = true;
  }
  if (!in.head && !f.contentLength) {
    if (in.http11) {
      f.chunked = true;
    } else {
      f.closeAfter = true;  // an HTTP/1.0 body of unknown length ends with the connection
    }
  }
  if (f.closeAfter)
    f.connection = in.http11 ? Framing::Connection::close : Framing::Connection::none;
  return f;
}

}  // namespace lomvar::http
