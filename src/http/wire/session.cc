#include "http/wire/session.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "http/routes/form.h"
#include "http/routes/request_form.h"
#include "http/routes/router.h"
#include "http/state/state_access.h"
#include "http/wire/content_type.h"
#include "http/wire/framing.h"
#include "http/wire/head_scanner.h"
#include "http/wire/request_parser.h"
#include "http/wire/response_bytes.h"
#include "log/plain.h"
#include "log/sink.h"
#include "text/messages.h"
#include "tracking/tracker.h"

namespace lomvar::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Parser = RequestParser;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

constexpr std::size_t kIdleBufferBytes = 512;
constexpr std::size_t kReadBytes = 64 * 1024;

// The Date header's value for the current second, IMF-fixdate in UTC.
std::string_view httpDate() {
  thread_local time_t cachedSecond = -1;
  thread_local char text[40];
  const time_t second = ::time(nullptr);
  if (second != cachedSecond) {
    struct tm parts {};
    gmtime_r(&second, &parts);
    strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    cachedSecond = second;
  }
  return text;
}

// The peer as ip:port; IPv4-mapped addresses as plain IPv4, IPv6 in brackets.
std::string peerAddress(const tcp::socket& socket) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  if (ec) return "unknown";
  asio::ip::address address = peer.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(peer.port());
}

// A Host value holds only the bytes a host name, an address literal and a port can.
bool validHost(std::string_view host) {
  for (const unsigned char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("!$%&'()*+,-.:;=[]_~").find(static_cast<char>(c)) !=
                        std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// The received bytes not yet used.
std::string_view pendingBytes(const beast::flat_buffer& buffer) {
  const auto data = buffer.data();
  return {static_cast<const char*>(data.data()), data.size()};
}

// Reads what the peer has sent, at most max bytes, into buffer.
asio::awaitable<error_code> readMore(tcp::socket& socket, beast::flat_buffer& buffer,
                                     std::size_t max) {
  auto [ec, n] = co_await socket.async_read_some(buffer.prepare(max), kTuple);
  buffer.commit(n);
  co_return ec;
}

// Sends a response: head, then body. What the socket takes at once goes out at once (the
// session's socket does not block), without a turn of the loop; the rest as it can.
asio::awaitable<error_code> writeResponse(tcp::socket& socket, const ResponseHead& head,
                                          std::string_view body) {
  const std::string before = bytesBeforeBody(head, body.size());
  const std::string_view after = bytesAfterBody(head, body.size());
  const std::array<asio::const_buffer, 3> pieces{asio::buffer(before), asio::buffer(body),
                                                 asio::buffer(after)};
  error_code ec;
  const std::size_t sent = socket.write_some(pieces, ec);
  if (ec && ec != asio::error::would_block && ec != asio::error::try_again) co_return ec;
  beast::buffers_suffix<std::array<asio::const_buffer, 3>> rest(pieces);
  rest.consume(sent);
  if (beast::buffer_bytes(rest) == 0) co_return error_code{};
  auto [error, n] = co_await asio::async_write(socket, rest, kTuple);
  co_return error;
}

// Half-closes, then reads and drops what the client still sends for a short while, so that
// closing does not reset the connection under the answer before the client has read it.
asio::awaitable<void> closeGracefully(tcp::socket& socket) {
  using namespace asio::experimental::awaitable_operators;
  error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  auto drain = [&socket]() -> asio::awaitable<void> {
    std::vector<char> scratch(16 * 1024);
    std::size_t total = 0;
    while (total < kMaxDiscardBytes) {
      auto [error, n] = co_await socket.async_read_some(asio::buffer(scratch), kTuple);
      if (error) break;
      total += n;
    }
  };
  asio::steady_timer timer(socket.get_executor(), std::chrono::milliseconds(500));
  co_await (drain() || timer.async_wait(asio::use_awaitable));
  socket.close(ec);
}

// A request that no handler sees: its status and the detail added to the reason phrase.
struct Refusal {
  unsigned status;
  std::string_view detail;
};

// The answer to a refused request: "400 Bad Request" and the like as status line and body, with
// the connection closed after it.
asio::awaitable<void> sendRefusal(tcp::socket& socket, Refusal refusal) {
  const auto status = static_cast<bhttp::status>(refusal.status);
  std::string reason(bhttp::obsolete_reason(status));
  if (!refusal.detail.empty()) {
    reason += ": ";
    reason += refusal.detail;
  }
  const std::string body = std::to_string(refusal.status) + " " + reason;
  ResponseHead head;
  head.status = refusal.status;
  head.reason = reason;
  head.fields = {{"Content-Type", kTextType}, {"Connection", "close"}, {"Date", httpDate()}};
  co_await writeResponse(socket, head, body);
  co_await closeGracefully(socket);
}

// Reads the next request's head and hands it to parser whole, so that the parser's answer
// never depends on how the head was cut on the way. Empty lines before the request line are
// skipped; they count with the head against kMaxHeadBytes. A head that breaks the request line's
// form or holds a bare line feed is refused as soon as the byte comes (400), another major
// version as soon as the request line has ended (505), one that has not ended within the limit
// with 431; HTTP/1.2 to 1.9 are read as 1.1. Returns the head's size, the empty lines before it
// included, or nothing when the connection ends here (closed between requests, a socket error,
// or a refusal sent).
asio::awaitable<std::optional<std::size_t>> readHead(tcp::socket& socket,
                                                     beast::flat_buffer& buffer, Parser& parser) {
  std::size_t skipped = 0;
  bool started = false;  // the request line's first byte has come
  HeadScanner scanner;
  std::optional<Refusal> refusal;
  for (;;) {
    std::string_view data = pendingBytes(buffer);
    if (!started) {
      std::size_t empty = 0;
      while (data.size() - empty >= 2 && data.compare(empty, 2, "\r\n") == 0) empty += 2;
      buffer.consume(empty);
      skipped += empty;
      data = pendingBytes(buffer);
      started = !data.empty() && data != "\r";
    }
    const std::size_t room = kMaxHeadBytes - std::min(skipped, kMaxHeadBytes);
    const HeadScanner::Status status =
        started ? scanner.scan(data.substr(0, room)) : HeadScanner::Status::more;
    if (status == HeadScanner::Status::done) break;
    if (status == HeadScanner::Status::bad) {
      refusal = Refusal{400, ""};
    } else if (status == HeadScanner::Status::version) {
      refusal = Refusal{505, "unsupported protocol version"};
    } else if (data.size() >= room) {
      refusal = Refusal{431, ""};
    }
    if (refusal) break;
    if (data.empty() && buffer.capacity() > kIdleBufferBytes) buffer.shrink_to_fit();
    const error_code ec = co_await readMore(
        socket, buffer, started ? std::min(room - data.size(), kReadBytes) : kIdleBufferBytes);
    if (ec) {
      // A request cut short is refused; nothing is sent when none had begun, or the socket failed.
      if (ec != asio::error::eof || pendingBytes(buffer).empty()) co_return std::nullopt;
      refusal = Refusal{400, ""};
      break;
    }
  }
  if (!refusal) {
    if (scanner.major() == 1 && scanner.minor() > 1) {
      static_cast<char*>(buffer.data().data())[scanner.minorDigitAt()] = '1';
    }
    error_code ec;
    parser.header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    const std::size_t used = parser.put(asio::buffer(buffer.data().data(), scanner.headEnd()), ec);
    buffer.consume(used);
    if (ec == bhttp::error::header_limit) {
      refusal = Refusal{431, ""};
    } else if (ec || !parser.is_header_done()) {
      refusal = Refusal{400, ""};
    }
  }
  if (refusal) {
    co_await sendRefusal(socket, *refusal);
    co_return std::nullopt;
  }
  const std::size_t headBytes = skipped + scanner.headEnd();
  parser.trailerLimit(kMaxHeadBytes - headBytes);
  co_return headBytes;
}

// Hands the received bytes to the parser, reading more as it needs them, until it is done, stops
// for want of a body buffer (error::need_buffer) or fails. A chunk-size line or a trailer that
// does not end within its limit is error::bad_chunk.
asio::awaitable<error_code> readParsed(tcp::socket& socket, beast::flat_buffer& buffer,
                                       Parser& parser) {
  while (!parser.is_done()) {
    if (buffer.size() > 0) {
      const std::string_view pending = pendingBytes(buffer);
      const std::size_t limit = parser.inputLimit(pending);
      error_code ec;
      const std::size_t used =
          parser.put(asio::buffer(pending.data(), std::min(limit, pending.size())), ec);
      buffer.consume(used);
      if (ec != bhttp::error::need_more) {
        if (ec) co_return ec;
        continue;
      }
      if (pending.size() >= limit) co_return bhttp::error::bad_chunk;
    }
    const error_code ec = co_await readMore(socket, buffer, kReadBytes);
    if (ec == asio::error::eof) {
      error_code end;
      parser.put_eof(end);
      co_return end ? end : error_code(bhttp::error::partial_message);
    }
    if (ec) co_return ec;
  }
  co_return error_code{};
}

// The text a failed body read gives the form parser.
std::string bodyErrorText(const error_code& ec) {
  if (ec == bhttp::error::partial_message || ec == asio::error::eof) return "unexpected EOF";
  if (ec.category() == bhttp::make_error_code(bhttp::error::bad_chunk).category()) {
    return "malformed chunked encoding";
  }
  return ec.message();
}

// Reads the body into out until it ends or out holds limit bytes. Returns the error text of a
// failed read, "" otherwise.
asio::awaitable<std::string> readBody(tcp::socket& socket, beast::flat_buffer& buffer,
                                      Parser& parser, std::size_t limit, std::string& out) {
  while (!parser.is_done() && out.size() < limit) {
    const std::size_t old = out.size();
    const std::size_t room = std::min<std::size_t>(limit - old, 64 * 1024);
    out.resize(old + room);
    parser.setBodyBuffer(out.data() + old, room);
    const error_code ec = co_await readParsed(socket, buffer, parser);
    out.resize(old + room - parser.bodySpaceLeft());
    parser.setBodyBuffer(nullptr, 0);
    if (ec && ec != bhttp::error::need_buffer) co_return bodyErrorText(ec);
  }
  co_return "";
}

// Skips what is left of the body. Returns true when it ended within kMaxDiscardBytes.
asio::awaitable<bool> discardBody(tcp::socket& socket, beast::flat_buffer& buffer, Parser& parser) {
  if (const auto remaining = parser.content_length_remaining();
      remaining && *remaining >= kMaxDiscardBytes) {
    co_return false;
  }
  std::vector<char> scratch(16 * 1024);
  std::size_t total = 0;
  while (!parser.is_done()) {
    if (total > kMaxDiscardBytes) co_return false;
    parser.setBodyBuffer(scratch.data(), scratch.size());
    const error_code ec = co_await readParsed(socket, buffer, parser);
    total += scratch.size() - parser.bodySpaceLeft();
    parser.setBodyBuffer(nullptr, 0);
    if (ec && ec != bhttp::error::need_buffer) co_return false;
  }
  co_return true;
}

// The checks of a head that Beast has read: its framing, its target and its Host. Fills in
// request's method, target and content type; a refusal when the request cannot be served.
std::optional<Refusal> checkHead(const Parser& parser, Request& request) {
  // The body can be framed, but the service cannot undo a coding other than chunked.
  if (parser.otherCoding()) return Refusal{501, ""};
  request.method = parser.method();
  std::string targetError;
  if (!parseRequestTarget(parser.target(), request.target, targetError) || parser.hostCount() > 1) {
    return Refusal{400, ""};
  }
  if (parser.version() >= 11 && parser.hostCount() == 0 && request.method != "CONNECT") {
    return Refusal{400, "missing required Host header"};
  }
  if (parser.hostCount() == 1 && !validHost(parser.host())) {
    return Refusal{400, "malformed Host header"};
  }
  request.contentType = parser.contentType();
  return std::nullopt;
}

// What the Expect header asks of the session.
enum class Expectation {
  none,       // nothing, or a 100-continue with no body to wait for or in HTTP/1.0 (ignored)
  continue_,  // "100 Continue" before the body, when the handler reads it
  unmet,      // an expectation the service does not know (417)
};

Expectation expectationOf(const Parser& parser) {
  if (parser.expect().empty()) return Expectation::none;
  bool continueAsked = false;
  for (const auto& t : bhttp::token_list(parser.expect())) {
    if (beast::iequals(t, "100-continue")) continueAsked = true;
  }
  if (!continueAsked) return Expectation::unmet;
  const bool hasBody = parser.chunked() || parser.content_length().value_or(0) > 0;
  return parser.version() >= 11 && hasBody ? Expectation::continue_ : Expectation::none;
}

// Reads the body for the handler of route when its form takes it, first sending "100 Continue"
// when the client waits for it. Returns false when the connection failed.
asio::awaitable<bool> readForm(tcp::socket& socket, beast::flat_buffer& buffer, Parser& parser,
                               const Route& route, Expectation expectation, Request& request,
                               bool& continueSent) {
  if (!route.formReadsBody || !formReadsBody(request.method, request.contentType)) co_return true;
  if (expectation == Expectation::continue_) {
    constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
    auto [ec, n] = co_await asio::async_write(socket, asio::buffer(kContinue), kTuple);
    if (ec) co_return false;
    continueSent = true;
  }
  request.bodyError =
      co_await readBody(socket, buffer, parser, kMaxFormBodyBytes + 1, request.body);
  request.bodyRead = true;
  co_return true;
}

// Runs the handler of route. Nothing when the request is dropped: an append failed, which is
// reported on standard error, and the connection is closed without an answer.
asio::awaitable<std::optional<Response>> dispatch(tcp::socket& socket, StateAccess& access,
                                                  const Route& route, const Request& request) {
  try {
    co_return co_await access.serve(route, request);
  } catch (const AppendError& e) {
    log::plain(access.log(), log::Level::error,
               std::string(msg::kPanicServingPrefix) + peerAddress(socket) + ": " + e.what() +
                   "\n" + std::string(msg::kPanicDetail));
  }
  error_code ignored;
  socket.close(ignored);
  co_return std::nullopt;
}

// Sends response framed for the request that parser read. Returns whether the connection stays
// open for the next request.
asio::awaitable<bool> writeAnswer(tcp::socket& socket, const Parser& parser,
                                  std::string_view method, Response& response, bool forceClose) {
  const bool http11 = parser.version() >= 11;
  const Framing framing =
      decideFraming({.http11 = http11,
                     .head = method == "HEAD",
                     .wants10KeepAlive = !http11 && parser.connectionKeepAlive(),
                     .wantsClose = parser.connectionClose(),
                     .forceClose = forceClose,
                     .bodySize = response.bytes().size()});
  ResponseHead head;
  head.version = http11 ? 11 : 10;
  head.status = response.status;
  head.fields.emplace_back("Date", httpDate());
  if (!response.location.empty()) head.fields.emplace_back("Location", response.location);
  const std::string_view contentType =
      response.contentType.empty() ? sniffContentType(response.bytes()) : response.contentType;
  if (!contentType.empty()) head.fields.emplace_back("Content-Type", contentType);
  const std::string length = std::to_string(response.bytes().size());
  if (framing.contentLength) head.fields.emplace_back("Content-Length", length);
  if (framing.chunked) head.fields.emplace_back("Transfer-Encoding", "chunked");
  head.chunked = framing.chunked;
  if (framing.connection == Framing::Connection::keepAlive) {
    head.fields.emplace_back("Connection", "keep-alive");
  }
  if (framing.connection == Framing::Connection::close)
    head.fields.emplace_back("Connection", "close");
  const std::string_view body = framing.sendBody ? response.bytes() : "";
  if (co_await writeResponse(socket, head, body)) co_return false;
  if (framing.closeAfter) {
    co_await closeGracefully(socket);
    co_return false;
  }
  co_return true;
}

// Serves one request: reads and checks its head, routes it, reads its form's body, runs its
// handler, skips the body it left and writes the answer. Returns whether the connection stays
// open for the next one.
asio::awaitable<bool> serveRequest(tcp::socket& socket, beast::flat_buffer& buffer,
                                   StateAccess& access) {
  Parser parser;
  if (!co_await readHead(socket, buffer, parser)) co_return false;
  Request request;
  if (const auto refusal = checkHead(parser, request)) {
    co_await sendRefusal(socket, *refusal);
    co_return false;
  }
  // HTTP/1.0 has no transfer codings: such framing is not to be trusted after this request.
  bool forceClose = parser.version() < 11 && parser.hasTransferEncoding();
  const Expectation expectation = expectationOf(parser);
  Response response;
  if (expectation == Expectation::unmet) {
    response.status = 417;
    forceClose = true;
  } else {
    Routing routing = routeRequest(request.method, request.target, parser.version() >= 11);
    if (routing.kind == Routing::Kind::answer) {
      response = std::move(routing.response);
    } else {
      bool continueSent = false;
      if (!co_await readForm(socket, buffer, parser, *routing.route, expectation, request,
                             continueSent)) {
        co_return false;
      }
      // What follows a body that could not be read is no request.
      if (!request.bodyError.empty()) forceClose = true;
      std::optional<Response> answer = co_await dispatch(socket, access, *routing.route, request);
      if (!answer) co_return false;
      response = std::move(*answer);
      // A client that waits for "100 Continue" never got it: what it sends next is no request.
      if (expectation == Expectation::continue_ && !continueSent) forceClose = true;
    }
    if (request.target.rawQuery.find(';') != std::string::npos) {
      log::plain(access.log(), log::Level::warn, msg::kSemicolonWarning);
    }
  }
  forceClose = forceClose || response.closeConnection;
  if (!parser.is_done() && !forceClose && !(co_await discardBody(socket, buffer, parser))) {
    forceClose = true;
  }
  co_return co_await writeAnswer(socket, parser, request.method, response, forceClose);
}

}  // namespace

asio::awaitable<void> serveConnection(tcp::socket socket, StateAccess& access) {
  error_code ignored;
  socket.non_blocking(true, ignored);  // for the answers sent at once (writeResponse)
  beast::flat_buffer buffer;
  for (;;) {
    if (buffer.size() == 0) {
      // Idle: a small buffer (one grown for a long request is given back) and a read into it,
      // with nothing of a request set up before its first bytes have come.
      if (buffer.capacity() > kIdleBufferBytes) buffer.shrink_to_fit();
      auto [ec, n] = co_await socket.async_read_some(buffer.prepare(kIdleBufferBytes), kTuple);
      if (ec) co_return;
      buffer.commit(n);
    }
    if (!co_await serveRequest(socket, buffer, access)) co_return;
  }
}

}  // namespace lomvar::http
