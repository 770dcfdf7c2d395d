/*
 * Posts one event over plain HTTP and turns whatever happens into a SendOutcome. Each network step
 * is started by the handler of the step before it, and only on success; a failing step records its
 * reason and starts nothing more. The outcome begins as unreachable and changes only once the
 * request is written whole.
 */
#include "event/sender.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

namespace lomvar::event {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// Works byte by byte, so a two-byte UTF-8 letter becomes two escapes, and a blank becomes "%20",
// not "+".
void appendEncoded(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : value) {
    // A plain char may be negative, and b >> 4 would then index outside kHex.
    const auto b = static_cast<unsigned char>(ch);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xf]);
    }
  }
}

std::string reason(const beast::error_code& ec, const char* step, std::chrono::milliseconds limit) {
  if (ec == beast::error::timeout) {
    // 30000 gives "30 s", 1500 gives "1500 ms".
    const auto ms = limit.count();
    return std::string(step) + ": no answer within " +
           (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms");
  }
  return std::string(step) + ": " + ec.message();
}

}  // namespace

std::string formBody(std::string_view name, const std::optional<std::string>& time) {
  std::string body = "name=";
  appendEncoded(body, name);
  // No time leaves the field out altogether. In a given one "+01:00" becomes "%2B01%3A00", as a
  // bare "+" means a blank in a form.
  if (time) {
    body += "&time=";
    appendEncoded(body, *time);
  }
  return body;
}

SendOutcome HttpTransport::send(std::string_view name, const std::optional<std::string>& time) {
  asio::io_context io;
  asio::ip::tcp::resolver resolver(io);
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  http::request<http::string_body> request{http::verb::post, url_.base + "/event", 11};
  request.set(http::field::host, url_.host + ":" + url_.port);
  request.set(http::field::content_type, "application/x-www-form-urlencoded");
  request.set(http::field::connection, "close");
  request.body() = formBody(name, time);
  // Sets Content-Length from the body, so it must follow the assignment of the body.
  request.prepare_payload();
  http::response_parser<http::string_body> parser;
  parser.body_limit(kMaxAnswerBytes);
  SendOutcome out;
  // Set once and not renewed: connecting, writing and reading share one deadline.
  stream.expires_after(limit_);
  resolver.async_resolve(url_.host, url_.port, [&](beast::error_code ec, auto results) {
    if (ec) {
      out.why = reason(ec, "resolve", limit_);
      return;
    }
    stream.async_connect(results, [&](beast::error_code ec, auto) {
      if (ec) {
        out.why = reason(ec, "connect", limit_);
        return;
      }
      http::async_write(stream, request, [&](beast::error_code ec, std::size_t) {
        // A request not written whole is not read by the service.
        if (ec) {
          out.why = reason(ec, "send", limit_);
          return;
        }
        http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) {
          if (ec) {
            // From here on the service may have acted on the request, so a failure is no longer
            // unreachable.
            out.kind = SendOutcome::Kind::noAnswer;
            // A connection closed before any answer leaves why empty.
            if (ec != http::error::end_of_stream && ec != asio::error::eof) {
              out.why = reason(ec, "read", limit_);
            }
            return;
          }
          const auto& response = parser.get();
          out.status = response.result_int();
          out.body = response.body();
          // Just 200 counts as recorded: a 204 or a 302 is refused.
          out.kind = out.status == 200   ? SendOutcome::Kind::recorded
                     : out.status >= 500 ? SendOutcome::Kind::serverError
                                         : SendOutcome::Kind::refused;
        });
      });
    });
  });
  // Returns when no handler is pending, so the locals the handlers hold by reference outlive them.
  io.run();
  return out;
}

}  // namespace lomvar::event
