#include "http/session.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "http/content_type.h"
#include "http/form.h"
#include "http/framing.h"
#include "http/handlers.h"
#include "http/request_form.h"
#include "http/request_parser.h"
#include "http/router.h"
#include "log/plain.h"
#include "tracking/tracker.h"

namespace lomvar::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Parser = RequestParser;
using OutResponse = bhttp::response<bhttp::string_body>;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

constexpr std::size_t kIdleBufferBytes = 512;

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
  boost::system::error_code ec;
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

// Half-closes, then reads and drops what the client still sends for a short while, so that
// closing does not reset the connection under the answer before the client has read it.
asio::awaitable<void> closeGracefully(tcp::socket& socket) {
  using namespace asio::experimental::awaitable_operators;
  boost::system::error_code ec;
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

// The answer to a request that no handler sees: "400 Bad Request" and the like as status line
// and body, with the connection closed after it.
asio::awaitable<void> sendHeadError(tcp::socket& socket, unsigned status, std::string_view detail) {
  OutResponse out{static_cast<bhttp::status>(status), 11};
  std::string reason(bhttp::obsolete_reason(static_cast<bhttp::status>(status)));
  if (!detail.empty()) {
    reason += ": ";
    reason += detail;
    out.reason(reason);
  }
  out.set(bhttp::field::content_type, kTextType);
  out.set(bhttp::field::connection, "close");
  out.set(bhttp::field::date, httpDate());
  out.body() = std::to_string(status) + " " + reason;
  co_await bhttp::async_write(socket, out, kTuple);
  co_await closeGracefully(socket);
}

// Reads on until the buffer holds a line feed, the head limit or whatever the peer sent before it
// stopped.
asio::awaitable<void> readLineEnd(tcp::socket& socket, beast::flat_buffer& buffer) {
  for (;;) {
    const auto data = buffer.data();
    const std::string_view received(static_cast<const char*>(data.data()), data.size());
    if (received.find('\n') != std::string_view::npos || received.size() >= kMaxHeadBytes) {
      co_return;
    }
    auto [ec, n] = co_await socket.async_read_some(
        buffer.prepare(std::min<std::size_t>(kMaxHeadBytes - received.size(), 4096)), kTuple);
    if (ec) co_return;
    buffer.commit(n);
  }
}

// The text a failed body read gives the form parser.
std::string bodyErrorText(const boost::system::error_code& ec) {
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
    auto [ec, n] = co_await bhttp::async_read(socket, buffer, parser, kTuple);
    out.resize(old + room - parser.bodySpaceLeft());
    parser.setBodyBuffer(nullptr, 0);
    if (ec && ec != bhttp::error::need_buffer) co_return bodyErrorText(ec);
  }
  co_return "";
}

// Skips what is left of the body. Returns true when it ended within kMaxDiscardBytes.
asio::awaitable<bool> discardBody(tcp::socket& socket, beast::flat_buffer& buffer,
                                  Parser& parser) {
  if (const auto remaining = parser.content_length_remaining();
      remaining && *remaining >= kMaxDiscardBytes) {
    co_return false;
  }
  std::vector<char> scratch(16 * 1024);
  std::size_t total = 0;
  while (!parser.is_done()) {
    if (total > kMaxDiscardBytes) co_return false;
    parser.setBodyBuffer(scratch.data(), scratch.size());
    auto [ec, n] = co_await bhttp::async_read(socket, buffer, parser, kTuple);
    total += scratch.size() - parser.bodySpaceLeft();
    parser.setBodyBuffer(nullptr, 0);
    if (ec && ec != bhttp::error::need_buffer) co_return false;
  }
  co_return true;
}

Response runHandler(Route route, Tracker& tracker, const Request& request) {
  switch (route) {
    case Route::tags: return tagsHandler(tracker, request);
    case Route::state: return stateHandler(tracker, request);
    case Route::event: return eventHandler(tracker, request);
    case Route::summary: break;
  }
  return summaryHandler(tracker, request);
}

// Serves one request. Returns whether the connection stays open for the next one.
asio::awaitable<bool> serveRequest(tcp::socket& socket, beast::flat_buffer& buffer,
                                   Tracker& tracker) {
  Parser parser;
  parser.header_limit(static_cast<std::uint32_t>(kMaxHeadBytes));
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  {
    auto [ec, n] = co_await bhttp::async_read_header(socket, buffer, parser, kTuple);
    // The parser's own limit does not count the request line; n is the whole head.
    if (ec == bhttp::error::header_limit || (!ec && n > kMaxHeadBytes)) {
      co_await sendHeadError(socket, 431, "");
      co_return false;
    }
    if (ec == bhttp::error::end_of_stream || (ec && ec.category() != bhttp::make_error_code(
                                                                          bhttp::error::bad_target)
                                                                          .category())) {
      co_return false;  // closed between requests, or a socket error
    }
    if (ec) {
      // Beast judges the request line on its first look at the bytes and refuses a version as
      // soon as it has read one, perhaps before the line's end has come in; a later look waits
      // for the whole head, which a peer that stops sending never completes. Either way the
      // answer follows from the whole request line, however it was cut on the way.
      if (ec == bhttp::error::bad_version) co_await readLineEnd(socket, buffer);
      const auto data = buffer.data();
      const std::string_view received(static_cast<const char*>(data.data()), data.size());
      if ((ec == bhttp::error::bad_version || ec == bhttp::error::partial_message) &&
          unsupportedVersion(received)) {
        co_await sendHeadError(socket, 505, "unsupported protocol version");
      } else {
        co_await sendHeadError(socket, 400, "");
      }
      co_return false;
    }
  }
  const unsigned version = parser.version();
  const bool http11 = version >= 11;
  Request request;
  request.method = parser.method();
  std::string targetError;
  if (!parseRequestTarget(parser.target(), request.target, targetError) ||
      parser.hostCount() > 1) {
    co_await sendHeadError(socket, 400, "");
    co_return false;
  }
  if (http11 && parser.hostCount() == 0 && request.method != "CONNECT") {
    co_await sendHeadError(socket, 400, "missing required Host header");
    co_return false;
  }
  if (parser.hostCount() == 1 && !validHost(parser.host())) {
    co_await sendHeadError(socket, 400, "malformed Host header");
    co_return false;
  }
  request.contentType = parser.contentType();

  // "Expect: 100-continue" is honoured when the handler reads the body; any other expectation,
  // or one without a body to send, cannot be met.
  const bool hasBody = parser.chunked() || parser.content_length().value_or(0) > 0;
  bool expectsContinue = false;
  for (const auto& t : bhttp::token_list(parser.expect())) {
    if (beast::iequals(t, "100-continue")) expectsContinue = true;
  }
  const bool canContinue = http11 && hasBody && expectsContinue;
  bool forceClose = false;
  Response response;
  if (!canContinue && !parser.expect().empty()) {
    response.status = 417;
    forceClose = true;
  } else {
    Routing routing = routeRequest(request.method, request.target, http11);
    if (routing.kind == Routing::Kind::answer) {
      response = std::move(routing.response);
    } else {
      bool continueSent = false;
      if (routing.route == Route::event && formReadsBody(request.method, request.contentType)) {
        if (canContinue) {
          bhttp::response<bhttp::empty_body> interim{bhttp::status::continue_, 11};
          auto [ec, n] = co_await bhttp::async_write(socket, interim, kTuple);
          if (ec) co_return false;
          continueSent = true;
        }
        request.bodyError =
            co_await readBody(socket, buffer, parser, kMaxFormBodyBytes + 1, request.body);
        request.bodyRead = true;
        // What follows a body that could not be read is no request.
        if (!request.bodyError.empty()) forceClose = true;
      }
      try {
        response = runHandler(routing.route, tracker, request);
      } catch (const AppendError& e) {
        log::plain("http: panic serving " + peerAddress(socket) + ": " + e.what() +
                   "\neventHandler: addEvent failed to append to the eventlog; the event was "
                   "neither stored nor credited and the request is dropped");
        boost::system::error_code ignored;
        socket.close(ignored);
        co_return false;
      }
      // A client that waits for "100 Continue" never got it: what it sends next is no request.
      if (canContinue && !continueSent) forceClose = true;
    }
    if (request.target.rawQuery.find(';') != std::string::npos) {
      log::plain(
          "http: URL query contains semicolon, which is not a supported separator; parts of the "
          "query may be stripped when parsed");
    }
  }
  forceClose = forceClose || response.closeConnection;
  if (!parser.is_done() && !forceClose && !(co_await discardBody(socket, buffer, parser))) {
    forceClose = true;
  }

  const Framing framing = decideFraming({.http11 = http11,
                                         .head = request.method == "HEAD",
                                         .wants10KeepAlive = !http11 && parser.connectionKeepAlive(),
                                         .wantsClose = parser.connectionClose(),
                                         .forceClose = forceClose,
                                         .bodySize = response.body.size()});
  OutResponse out{static_cast<bhttp::status>(response.status), http11 ? 11u : 10u};
  out.set(bhttp::field::date, httpDate());
  if (!response.location.empty()) out.set(bhttp::field::location, response.location);
  const std::string_view contentType =
      response.contentType.empty() ? sniffContentType(response.body) : response.contentType;
  if (!contentType.empty()) out.set(bhttp::field::content_type, contentType);
  if (framing.contentLength) out.set(bhttp::field::content_length, std::to_string(response.body.size()));
  if (framing.chunked) out.chunked(true);
  if (framing.connection == Framing::Connection::keepAlive) out.set(bhttp::field::connection, "keep-alive");
  if (framing.connection == Framing::Connection::close) out.set(bhttp::field::connection, "close");
  if (framing.sendBody) out.body() = std::move(response.body);
  auto [ec, n] = co_await bhttp::async_write(socket, out, kTuple);
  if (ec) co_return false;
  if (framing.closeAfter) {
    co_await closeGracefully(socket);
    co_return false;
  }
  co_return true;
}

}  // namespace

asio::awaitable<void> serveConnection(tcp::socket socket, Tracker& tracker) {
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
    if (!co_await serveRequest(socket, buffer, tracker)) co_return;
  }
}

}  // namespace lomvar::http
