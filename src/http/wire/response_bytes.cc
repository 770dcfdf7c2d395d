/*
 * Builds the text around a response body, which the caller sends between the two results. Both
 * functions need the same head and bodySize, or the chunk framing will not match.
 */
#include "http/wire/response_bytes.h"

#include <cstdio>
#include <ostream>  // boost/core/detail/string_view.hpp uses it without including it

#include <boost/beast/http/status.hpp>

namespace lomvar::http {

std::string bytesBeforeBody(const ResponseHead& head, std::size_t bodySize) {
  namespace bhttp = boost::beast::http;
  std::string_view reason = head.reason;
  if (reason.empty()) {
    const auto text = bhttp::obsolete_reason(static_cast<bhttp::status>(head.status));
    reason = {text.data(), text.size()};
  }
  const std::string status = std::to_string(head.status);
  // Sized once: an answer's head is made for every request.
  std::size_t size = 9 + status.size() + 1 + reason.size() + 2 + 2 + 24;
  // Each field also takes ": " and CR LF; the 24 above leaves room for a chunk-size line.
  for (const auto& [name, value] : head.fields) size += name.size() + 2 + value.size() + 2;
  std::string out;
  out.reserve(size);
  out += head.version == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  out += status;
  out += ' ';
  out += reason;
  out += "\r\n";
  for (const auto& [name, value] : head.fields) {
    out.append(name);
    out += ": ";
    out.append(value);
    out += "\r\n";
  }
  out += "\r\n";
  // An empty body gets no size line here: a chunk of size 0 would already be the last chunk, which
  // bytesAfterBody() writes. A body of 2049 bytes gives "801".
  if (head.chunked && bodySize > 0) {
    char size[24];
    const int n = std::snprintf(size, sizeof size, "%zx\r\n", bodySize);
    out.append(size, static_cast<std::size_t>(n));
  }
  return out;
}

std::string_view bytesAfterBody(const ResponseHead& head, std::size_t bodySize) {
  if (!head.chunked) return {};
  return bodySize > 0 ? "\r\n0\r\n\r\n" : "0\r\n\r\n";
}

}  // namespace lomvar::http
