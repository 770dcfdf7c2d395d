/*
 * Copies what is needed of a request out of Beast's parser callbacks into members. The request
 * line comes first, then one call per header field, then the end of the head, where the transfer
 * coding is judged from what the fields left behind. Body bytes, plain or chunked, go through one
 * routine into memory described by a moving pointer and a remaining size. The version check at the
 * end uses no parser state and reads the raw head itself.
 */
#include "http/request_parser.h"

#include <algorithm>
#include <cstring>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>

namespace lomvar::http {
namespace {

namespace bhttp = boost::beast::http;

// Flags are set but never cleared here, so tokens from repeated Connection fields add up, and
// "keep-alive, Close" sets both.
void noteTokens(boost::beast::string_view value, bool& close, bool& keepAlive) {
  for (const auto& t : bhttp::token_list(value)) {
    if (boost::beast::iequals(t, "close")) close = true;
    if (boost::beast::iequals(t, "keep-alive")) keepAlive = true;
  }
}

}  // namespace

RequestParser::RequestParser() = default;

void RequestParser::on_request_impl(verb, bsv methodText, bsv target,
                                    int version, error_code&) {
  // The views point into the parser's input buffer, so the text is copied to outlive it.
  method_.assign(methodText.data(), methodText.size());
  target_.assign(target.data(), target.size());
  version_ = static_cast<unsigned>(version);
}

void RequestParser::on_response_impl(int, bsv, int, error_code& ec) {
  ec = bhttp::error::bad_method;  // never called on a request parser
}

void RequestParser::on_field_impl(field name, bsv, bsv value,
                                  error_code&) {
  switch (name) {
    case field::host:
      // The first Host value is kept, but repeats still raise the count, so a duplicate stays
      // visible.
      if (hostCount_++ == 0) host_.assign(value.data(), value.size());
      break;
    case field::content_type:
      // A flag marks presence because an empty first value must also block later ones.
      if (!hasContentType_) contentType_.assign(value.data(), value.size());
      hasContentType_ = true;
      break;
    case field::expect:
      if (!hasExpect_) expect_.assign(value.data(), value.size());
      hasExpect_ = true;
      break;
    case field::connection:
      noteTokens(value, connectionClose_, connectionKeepAlive_);
      break;
    case field::transfer_encoding:
      hasTransferEncoding_ = true;
      break;
    default:
      break;
  }
}

void RequestParser::on_header_impl(error_code& ec) {
  // Beast frames a body as chunked only when chunked is the last coding; with any other last
  // coding the body's length is unknown, and read as no body it would become the next request.
  if (hasTransferEncoding_ && !chunked()) ec = bhttp::error::bad_transfer_encoding;
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) {}

// Copies what fits and reports the count, which Beast takes as consumed. With 4 bytes of space and
// 10 of body, it copies 4, returns 4 with need_buffer, and the other 6 are left to be offered
// again. An exact fit raises no error; the next call does.
std::size_t RequestParser::takeBody(bsv body, error_code& ec) {
  if (bodyData_ == nullptr || bodySpace_ == 0) {
    ec = bhttp::error::need_buffer;
    return 0;
  }
  const std::size_t n = std::min(body.size(), bodySpace_);
  std::memcpy(bodyData_, body.data(), n);
  bodyData_ += n;
  bodySpace_ -= n;
  if (n < body.size()) ec = bhttp::error::need_buffer;
  return n;
}

std::size_t RequestParser::on_body_impl(bsv body, error_code& ec) {
  return takeBody(body, ec);
}

void RequestParser::on_chunk_header_impl(std::uint64_t, bsv, error_code&) {}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, bsv body,
                                              error_code& ec) {
  return takeBody(body, ec);
}

void RequestParser::on_finish_impl(error_code&) {}

bool unsupportedVersion(std::string_view head) {
  // The request line ends at the first line feed, which must follow a carriage return.
  const std::size_t end = head.find('\n');
  // Testing end == 0 first keeps head[end - 1] in range. A head without a line feed yet gives
  // false.
  if (end == std::string_view::npos || end == 0 || head[end - 1] != '\r') return false;
  std::string_view line = head.substr(0, end - 1);
  // The method: token characters. The target: bytes above the blank but DEL, as Beast reads it.
  auto tokenChar = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  };
  auto targetChar = [](unsigned char c) { return c > 0x20 && c != 0x7f; };
  std::size_t i = 0;
  while (i < line.size() && tokenChar(static_cast<unsigned char>(line[i]))) ++i;
  if (i == 0 || i == line.size() || line[i] != ' ') return false;
  line.remove_prefix(i + 1);
  i = 0;
  while (i < line.size() && targetChar(static_cast<unsigned char>(line[i]))) ++i;
  if (i == 0 || i == line.size() || line[i] != ' ') return false;
  const std::string_view version = line.substr(i + 1);
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The size test comes first because it makes indexes 5 to 7 valid. "GET / HTTP/2.0" leaves
  // "HTTP/2.0" here and gives true; "HTTP/1.1" and malformed text such as "HTTP/2" give false.
  return version.size() == 8 && version.substr(0, 5) == "HTTP/" && digit(version[5]) &&
         version[6] == '.' && digit(version[7]) && version != "HTTP/1.0" && version != "HTTP/1.1";
}

}  // namespace lomvar::http
