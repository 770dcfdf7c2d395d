// The parser of one request. Beast reads the request line, the headers and the body framing;
// this keeps only what the service looks at (method, target, version, and the Host,
// Content-Type, Connection, Expect and Transfer-Encoding headers), so a header value may be as
// long as the head limit allows and no header costs an allocation. Body bytes go into a buffer
// the session hands in, as with Beast's buffer_body: when it is full, or none is set, reading
// stops with error::need_buffer. A Transfer-Encoding whose last coding is not chunked leaves the
// body's length unknown: the head fails with error::bad_transfer_encoding.
//
// Beast buffers a chunk-size line and the trailer until they end, without a limit of its own:
// inputLimit() says how much of the received bytes it may be handed at a time, so that a line
// longer than kMaxChunkLineBytes, or a trailer longer than the limit set for it, cannot end
// within what it sees. Single-use: one parser per request. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/beast/http/basic_parser.hpp>

namespace lomvar::http {

// The longest chunk-size line, its extensions and its CR LF included.
inline constexpr std::size_t kMaxChunkLineBytes = 4096;

class RequestParser : public boost::beast::http::basic_parser<true> {
 public:
  RequestParser();

  const std::string& method() const { return method_; }
  const std::string& target() const { return target_; }
  unsigned version() const { return version_; }  // 10 or 11
  int hostCount() const { return hostCount_; }
  const std::string& host() const { return host_; }                  // the first Host
  const std::string& contentType() const { return contentType_; }    // the first, "" if none
  const std::string& expect() const { return expect_; }              // the first, "" if none
  bool connectionClose() const { return connectionClose_; }          // a "close" token
  bool connectionKeepAlive() const { return connectionKeepAlive_; }  // a "keep-alive" token
  bool hasTransferEncoding() const { return hasTransferEncoding_; }
  // A transfer coding other than chunked (before a last chunked: the body can be framed but
  // not decoded).
  bool otherCoding() const { return otherCoding_; }

  // The most bytes a trailer (its fields and the empty line that ends it) may take.
  void trailerLimit(std::size_t bytes) { trailerLimit_ = bytes; }
  // How many bytes of pending (the received bytes not yet handed to put(), from the parser's
  // position on) put() may be given now; SIZE_MAX: no limit. When the parser needs more
  // (error::need_more) and pending already holds that many, the chunk-size line or the trailer
  // it is in is too long.
  std::size_t inputLimit(std::string_view pending) const;

  // Where the next body bytes go, and how many fit; nullptr: none wanted.
  void setBodyBuffer(char* data, std::size_t size) {
    bodyData_ = data;
    bodySpace_ = size;
  }
  std::size_t bodySpaceLeft() const { return bodySpace_; }

 private:
  using error_code = boost::system::error_code;
  using field = boost::beast::http::field;
  using verb = boost::beast::http::verb;
  using bsv = boost::beast::string_view;

  void on_request_impl(verb method, bsv methodText, bsv target, int version,
                       error_code& ec) override;
  void on_response_impl(int code, bsv reason, int version, error_code& ec) override;
  void on_field_impl(field name, bsv nameText, bsv value, error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override;
  std::size_t on_body_impl(bsv body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, bsv extensions, error_code& ec) override;
  std::size_t on_chunk_body_impl(std::uint64_t remain, bsv body, error_code& ec) override;
  void on_finish_impl(error_code& ec) override;

  std::size_t takeBody(bsv body, error_code& ec);

  std::string method_;
  std::string target_;
  unsigned version_ = 11;
  int hostCount_ = 0;
  std::string host_;
  std::string contentType_;
  bool hasContentType_ = false;
  std::string expect_;
  bool hasExpect_ = false;
  bool connectionClose_ = false;
  bool connectionKeepAlive_ = false;
  bool hasTransferEncoding_ = false;
  bool otherCoding_ = false;
  bool atChunkLine_ =
      false;  // the next bytes are a chunk-size line (or the last one and the trailer)
  bool afterChunk_ = false;  // they begin with the CR LF that ends a chunk's data
  std::size_t trailerLimit_ = 0;
  char* bodyData_ = nullptr;
  std::size_t bodySpace_ = 0;
};

}  // namespace lomvar::http
