#include "http/wire/request_parser.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/rfc7230.hpp>

namespace lomvar::http {
namespace {

namespace bhttp = boost::beast::http;

void noteTokens(boost::beast::string_view value, bool& close, bool& keepAlive) {
  for (const auto& t : bhttp::token_list(value)) {
    if (boost::beast::iequals(t, "close")) close = true;
    if (boost::beast::iequals(t, "keep-alive")) keepAlive = true;
  }
}

}  // namespace

RequestParser::RequestParser() = default;

void RequestParser::on_request_impl(verb, bsv methodText, bsv target, int version, error_code&) {
  method_.assign(methodText.data(), methodText.size());
  target_.assign(target.data(), target.size());
  version_ = static_cast<unsigned>(version);
}

void RequestParser::on_response_impl(int, bsv, int, error_code& ec) {
  ec = bhttp::error::bad_method;  // never called on a request parser
}

void RequestParser::on_field_impl(field name, bsv, bsv value, error_code&) {
  // A trailer's fields come here too; none of them counts (a trailer cannot close the
  // connection or change the request).
  if (is_header_done()) return;
  switch (name) {
    case field::host:
      if (hostCount_++ == 0) host_.assign(value.data(), value.size());
      break;
    case field::content_type:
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
      for (const auto& t : bhttp::token_list(value)) {
        if (!boost::beast::iequals(t, "chunked")) otherCoding_ = true;
      }
      break;
    default:
      break;
  }
}

void RequestParser::on_header_impl(error_code& ec) {
  // Beast frames a body as chunked only when chunked is the last coding; with any other last
  // coding the body's length is unknown, and read as no body it would become the next request.
  if (hasTransferEncoding_ && !chunked()) ec = bhttp::error::bad_transfer_encoding;
  atChunkLine_ = chunked();
}

void RequestParser::on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) {}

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

std::size_t RequestParser::on_body_impl(bsv body, error_code& ec) { return takeBody(body, ec); }

void RequestParser::on_chunk_header_impl(std::uint64_t size, bsv, error_code&) {
  if (size != 0) atChunkLine_ = false;
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t remain, bsv body, error_code& ec) {
  const std::size_t n = takeBody(body, ec);
  if (n == remain) {
    atChunkLine_ = true;
    afterChunk_ = true;
  }
  return n;
}

std::size_t RequestParser::inputLimit(std::string_view pending) const {
  if (!atChunkLine_ || is_done()) return SIZE_MAX;
  // Beast reads the line to its CR LF; a last chunk (a size of zeros) goes on to the trailer,
  // which ends with an empty line.
  const std::size_t start = afterChunk_ ? 2 : 0;
  const std::size_t lineLimit = start + kMaxChunkLineBytes;
  const std::size_t crlf = pending.substr(0, lineLimit).find("\r\n", start);
  if (crlf == std::string_view::npos) return lineLimit;
  std::size_t digits = start;
  while (digits < crlf && pending[digits] == '0') ++digits;
  const bool last = digits > start &&
                    (digits == crlf || !std::isxdigit(static_cast<unsigned char>(pending[digits])));
  return last ? crlf + 2 + trailerLimit_ : SIZE_MAX;
}

void RequestParser::on_finish_impl(error_code&) {}

}  // namespace lomvar::http
