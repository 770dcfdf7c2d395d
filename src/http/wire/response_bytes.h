// The bytes of a response on the wire: the status line, the header fields in the order given, the
// empty line, then the body as it is or, chunked, as one chunk and the last chunk. Written here
// rather than by Beast's serializer, whose header container refuses a field value of more than
// 65,533 bytes (the Location of a redirect for a long query is longer). Pure; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lomvar::http {

struct ResponseHead {
  unsigned version = 11;  // 10 gives "HTTP/1.0", anything else "HTTP/1.1"
  unsigned status = 200;
  std::string reason;  // "" gives the status's usual reason phrase ("OK", "Not Found", ...)
  std::vector<std::pair<std::string_view, std::string_view>> fields;  // name, value; in order
  bool chunked = false;  // the body goes out in chunked transfer coding
};

// What goes before a body of bodySize bytes: the head and, when chunked, the chunk-size line
// (lower-case hexadecimal) of the one chunk that holds a non-empty body.
std::string bytesBeforeBody(const ResponseHead& head, std::size_t bodySize);

// What goes after that body: when chunked, the CR LF that ends its chunk and the last chunk
// ("0" CR LF CR LF); nothing otherwise.
std::string_view bytesAfterBody(const ResponseHead& head, std::size_t bodySize);

}  // namespace lomvar::http
