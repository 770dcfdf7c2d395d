// Fuzz target: whole requests fed to the HTTP session in process. The input is sent as it is on
// one connection (over a socket pair, on one thread), the sending side is then shut down, and
// everything the session answers is read until it closes.
//
// Properties:
// - The session ends: it closes the connection once the input is used up.
// - What it sends is a sequence of well-framed HTTP/1.x responses (interim 100 Continue
//   included), each with a Date header and no Server header, one final answer per request in
//   order, and at most one more: the refusal of a request that cannot be read.
// - A request whose path is not in canonical form is answered 301 (or refused), one whose path
//   is canonical is never redirected; the Location of a redirect is the cleaned path, escaped,
//   with the query, and it is canonical: requesting it routes to a handler, not to another
//   redirect.
// - A 200 answer comes from the handler that the path routes to.
// - Read in pieces of one to sixteen bytes, the same input gets the same answers (Date aside).
// - The head limit: an input that begins with "PAD" and a digit d is preceded by a request
//   whose head is the limit plus d - 3 bytes long; it must be answered 200 up to the limit and
//   431 (and nothing after it) beyond.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "http/routes/url.h"
#include "http/state/state_access.h"
#include "http/wire/session.h"
#include "time/instant.h"
#include "time/zone.h"
#include "tracking/state.h"
#include "tracking/tracker.h"

namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using lomvar::fuzz::fail;
using lomvar::fuzz::printable;

// Runs the session on input and returns everything it sent. split: the input goes out in small
// pieces, and the session runs between them, so that it reads every request in parts.
// The event log of the runs: a regular file (the append refuses anything else), emptied before
// each run and removed at exit. Only the answers are looked at.
const std::string& scratchEventlog() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/lomvar-session-fuzz-XXXXXX";
    const int fd = ::mkstemp(p.data());
    if (fd < 0) fail("mkstemp");
    ::close(fd);
    static const std::string removed = p;
    std::atexit([] { ::unlink(removed.c_str()); });
    return p;
  }();
  return path;
}

std::string serve(const std::string& input, bool split) {
  if (::truncate(scratchEventlog().c_str(), 0) != 0) fail("truncate");
  lomvar::Tracker tracker(scratchEventlog(), lomvar::nullLog());
  asio::io_context io;
  lomvar::http::StateAccess access(tracker);  // after the loop, so that it goes first
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) fail("socketpair");
  asio::ip::tcp::socket server(io);
  server.assign(asio::ip::tcp::v4(), fds[0]);
  asio::local::stream_protocol::socket client(io);
  client.assign(asio::local::stream_protocol(), fds[1]);

  bool sessionEnded = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await lomvar::http::serveConnection(std::move(server), access);
        sessionEnded = true;
      },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        boost::system::error_code ec;
        std::size_t sent = 0;
        uint32_t h = 2166136261u;
        while (sent < input.size() && !ec) {
          std::size_t piece = input.size() - sent;
          if (split) {
            // One to sixteen bytes at a time in the first 4 KiB, then 64 KiB at a time.
            h = (h ^ static_cast<unsigned char>(input[sent])) * 16777619u;
            piece = std::min(piece, sent < 4096 ? 1 + (h >> 7) % 16 : std::size_t{65536});
          }
          co_await asio::async_write(client, asio::buffer(input.data() + sent, piece),
                                     asio::redirect_error(asio::use_awaitable, ec));
          sent += piece;
          if (split) co_await asio::post(io, asio::use_awaitable);
        }
        client.shutdown(asio::socket_base::shutdown_send, ec);
      },
      asio::detached);
  std::string output;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        boost::system::error_code ec;
        co_await asio::async_read(client, asio::dynamic_buffer(output),
                                  asio::redirect_error(asio::use_awaitable, ec));
      },
      asio::detached);
  io.run();
  FUZZ_CHECK(sessionEnded, "the session ends when the input is used up");
  return output;
}

// A path in canonical form: rooted, no empty, "." or ".." segment (a trailing slash aside).
bool canonical(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  if (path == "/") return true;
  std::string_view rest = path.substr(1);
  for (;;) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (slash == std::string_view::npos) return true;
    rest = rest.substr(slash + 1);
    if (rest.empty()) return true;  // a trailing slash
  }
}

// The cleaned form of a path, segment by segment: "" and "." go, ".." takes the one before it.
std::string cleaned(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    const std::string_view segment = path.substr(start, slash - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = slash + 1;
  }
  std::string out;
  for (const auto& s : segments) out += "/" + std::string(s);
  if (out.empty()) return "/";
  if (!path.empty() && path.back() == '/') out += "/";
  return out;
}

std::string escapedNonAscii(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

struct SentRequest {
  std::string method;
  std::string target;
};

// Reads the method and the target of a request and nothing else, so that no header is too
// long for it: Beast's own fields container refuses values over 64 KiB.
class RequestReader : public bhttp::basic_parser<true> {
 public:
  SentRequest request;

 private:
  using error_code = boost::system::error_code;
  using bsv = boost::beast::string_view;
  void on_request_impl(bhttp::verb, bsv method, bsv target, int, error_code&) override {
    request = {std::string(method), std::string(target)};
  }
  void on_response_impl(int, bsv, int, error_code&) override {}
  void on_field_impl(bhttp::field, bsv, bsv, error_code&) override {}
  void on_header_impl(error_code&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(bsv body, error_code&) override { return body.size(); }
  void on_chunk_header_impl(std::uint64_t, bsv, error_code&) override {}
  std::size_t on_chunk_body_impl(std::uint64_t, bsv body, error_code&) override {
    return body.size();
  }
  void on_finish_impl(error_code&) override {}
};

// The requests of input as Beast reads them, up to the first that cannot be read (the last may
// have its head only).
std::vector<SentRequest> requestsOf(std::string_view input) {
  std::vector<SentRequest> requests;
  boost::beast::flat_buffer buffer;
  buffer.commit(asio::buffer_copy(buffer.prepare(input.size()), asio::buffer(input)));
  for (;;) {
    // The session skips empty lines before a request line and reads HTTP/1.2 to 1.9 as 1.1;
    // Beast refuses both.
    while (buffer.size() >= 2 &&
           std::string_view(static_cast<const char*>(buffer.data().data()), 2) == "\r\n") {
      buffer.consume(2);
    }
    {
      char* bytes = static_cast<char*>(buffer.data().data());
      const std::string_view pending(bytes, buffer.size());
      const std::size_t lf = pending.find('\n');
      if (lf != std::string_view::npos && lf >= 9 && pending.compare(lf - 9, 7, "HTTP/1.") == 0 &&
          pending[lf - 2] >= '2' && pending[lf - 2] <= '9' && pending[lf - 1] == '\r') {
        bytes[lf - 2] = '1';
      }
    }
    RequestReader parser;
    parser.header_limit(static_cast<std::uint32_t>(lomvar::http::kMaxHeadBytes));
    parser.body_limit(boost::none);
    boost::system::error_code ec;
    while (!parser.is_done() && buffer.size() > 0) {
      const std::size_t n = parser.put(buffer.data(), ec);
      buffer.consume(n);
      if (ec == bhttp::error::need_more) {
        ec = {};
        if (n == 0) break;
        continue;
      }
      if (ec) break;
    }
    if (!parser.is_done() && !ec) parser.put_eof(ec);
    if (!parser.is_done()) {
      // A request whose body is cut short or malformed may still be answered, as when its
      // handler does not read the body; nothing after it is a request.
      if (parser.is_header_done()) requests.push_back(parser.request);
      return requests;
    }
    requests.push_back(parser.request);
    if (buffer.size() == 0) return requests;
  }
}

void checkRedirect(const SentRequest& request, const bhttp::response<bhttp::string_body>& r,
                   const std::string& detail) {
  lomvar::http::RequestTarget sent;
  std::string error;
  FUZZ_CHECK(lomvar::http::parseRequestTarget(request.target, sent, error),
             "only a readable target is redirected", detail);
  const auto location = r.find(bhttp::field::location);
  FUZZ_CHECK(location != r.end(), "a redirect has a Location", detail);
  const std::string_view value(location->value().data(), location->value().size());
  for (const char c : value) {
    const auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(b > 0x20 && b < 0x7f, "a Location is printable ASCII", detail);
  }
  lomvar::http::RequestTarget followed;
  FUZZ_CHECK(lomvar::http::parseRequestTarget(value, followed, error) && !followed.asterisk,
             "a Location is a readable request target", printable(value) + " " + error);
  FUZZ_CHECK(canonical(followed.path), "a Location's path is canonical", printable(value));
  FUZZ_CHECK(followed.path == cleaned(sent.path), "a Location holds the cleaned path",
             printable(request.target) + " -> " + printable(value));
  FUZZ_CHECK(followed.rawQuery == escapedNonAscii(sent.rawQuery), "a Location keeps the query",
             printable(request.target) + " -> " + printable(value));
}

// A 200 answer comes from the handler of its path: JSON on "/tags" and "/state", an empty body
// on "/event", the summary page everywhere else.
void checkRoute(const std::string& path, const bhttp::response<bhttp::string_body>& r,
                const std::string& detail) {
  lomvar::fuzz::JsonValue json;
  std::string why;
  const std::string& body = r.body();
  if (path == "/tags") {
    FUZZ_CHECK(lomvar::fuzz::parseJson(body, lomvar::fuzz::Escaping::json, json, why) &&
                   (json.kind == lomvar::fuzz::JsonValue::Kind::array ||
                    json.kind == lomvar::fuzz::JsonValue::Kind::null),
               "/tags answers a JSON list", detail + ": " + why);
  } else if (path == "/state") {
    FUZZ_CHECK(lomvar::fuzz::parseJson(body, lomvar::fuzz::Escaping::json, json, why) &&
                   json.kind == lomvar::fuzz::JsonValue::Kind::object,
               "/state answers a JSON object", detail + ": " + why);
  } else if (path == "/event") {
    FUZZ_CHECK(body.empty(), "/event answers 200 with an empty body", detail);
  } else {
    FUZZ_CHECK(body.rfind("<h1>Lomvar</h1>", 0) == 0, "every other path gets the summary page",
               detail + " path " + printable(path));
  }
}

void checkAnswers(const std::string& input, const std::string& output, bool padded, int delta) {
  const std::vector<SentRequest> requests = requestsOf(input);
  boost::beast::flat_buffer buffer;
  buffer.commit(asio::buffer_copy(buffer.prepare(output.size()), asio::buffer(output)));
  std::size_t answered = 0;
  bool closed = false;
  while (buffer.size() > 0) {
    const std::string detail = "input " + printable(input, 300) + "\n  output " +
                               printable(output, 600) + "\n  answer " + std::to_string(answered);
    FUZZ_CHECK(!closed, "nothing follows an answer that closes the connection", detail);
    bhttp::response_parser<bhttp::string_body> parser;
    parser.body_limit(boost::none);
    const bool head = answered < requests.size() && requests[answered].method == "HEAD";
    parser.skip(head);
    boost::system::error_code ec;
    while (!parser.is_done() && buffer.size() > 0) {
      const std::size_t n = parser.put(buffer.data(), ec);
      buffer.consume(n);
      if (ec == bhttp::error::need_more) {
        ec = {};
        if (n == 0) break;
        continue;
      }
      FUZZ_CHECK(!ec, "the session's answers are well-framed HTTP", detail + ": " + ec.message());
    }
    if (!parser.is_done()) parser.put_eof(ec);
    FUZZ_CHECK(!ec && parser.is_done(), "the session's answers are well-framed HTTP",
               detail + ": " + ec.message());
    const auto& r = parser.get();
    FUZZ_CHECK(r.find(bhttp::field::server) == r.end(), "no answer has a Server header", detail);
    const unsigned status = r.result_int();
    if (status == 100) continue;  // interim; the final answer follows
    FUZZ_CHECK(status >= 200, "no other interim answers", detail);
    FUZZ_CHECK(r.find(bhttp::field::date) != r.end(), "every final answer has a Date header",
               detail);
    closed = !r.keep_alive();
    // A request refused before any handler gets its error text as a body even on HEAD, and
    // the connection closes after it: what is left is that body.
    if (head && closed && status >= 400) break;
    if (padded && answered == 0) {
      FUZZ_CHECK(status == (delta <= 0 ? 200u : 431u),
                 "a head up to the limit is read, a longer one is 431",
                 detail + " delta " + std::to_string(delta));
    }
    if (answered < requests.size()) {
      const SentRequest& request = requests[answered];
      lomvar::http::RequestTarget sent;
      std::string error;
      const bool readable = lomvar::http::parseRequestTarget(request.target, sent, error);
      if (status == 301) checkRedirect(request, r, detail);
      if (readable && !sent.asterisk && status != 400 && status != 417 && status != 431 &&
          status != 501 && status != 505) {
        FUZZ_CHECK((status == 301) == !canonical(sent.path),
                   "exactly the requests for a path not in canonical form are redirected",
                   detail + " path " + printable(sent.path));
      }
      if (readable && status == 200 && !head && !sent.asterisk) checkRoute(sent.path, r, detail);
    } else {
      FUZZ_CHECK(
          answered == requests.size() && status >= 400,
          "the only answer beyond the readable requests refuses the one that could not be read",
          detail);
      closed = true;
    }
    ++answered;
  }
}

// text with the value of every Date header blanked: the clock may tick between two runs.
std::string withoutDates(std::string text) {
  for (std::size_t at = 0; (at = text.find("\r\nDate: ", at)) != std::string::npos;) {
    at += 8;
    const std::size_t end = text.find("\r\n", at);
    text.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  return text;
}

// The service's clock, pinned: answers that hold credited time must not depend on when the
// requests ran.
lomvar::Instant pinnedNow() {
  lomvar::Instant t;
  t.unixSeconds = 1'766'217'600;  // 2025-12-20T08:00:00Z
  t.offsetSeconds = lomvar::localOffsetAt(t.unixSeconds);
  t.local = true;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "Europe/Berlin", 1);
  lomvar::initLocalZone();
  lomvar::setClockForTesting(pinnedNow);
  ::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  bool padded = false;
  int delta = 0;
  if (input.size() >= 4 && input.compare(0, 3, "PAD") == 0 && input[3] >= '0' && input[3] <= '6') {
    padded = true;
    delta = input[3] - '3';
    const std::string start = "GET /tags HTTP/1.1\r\nHost: a\r\nX-Pad: ";
    const std::size_t head = lomvar::http::kMaxHeadBytes + delta;
    input = start + std::string(head - start.size() - 4, 'p') + "\r\n\r\n" + input.substr(4);
  }
  const std::string output = serve(input, false);
  checkAnswers(input, output, padded, delta);
  const std::string splitOutput = serve(input, true);
  FUZZ_CHECK(withoutDates(splitOutput) == withoutDates(output),
             "a request read in pieces is answered as one read whole",
             "input " + printable(input, 300) + "\n  whole " + printable(output, 600) +
                 "\n  in pieces " + printable(splitOutput, 600));
  return 0;
}
