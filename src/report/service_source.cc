#include "report/service_source.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include <chrono>

namespace lomvar::report {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

struct Fetched {
  beast::error_code error;
  const char* step = "";
  http::response<http::string_body> response;
};

// GET path from host:port, 10 s for the whole exchange.
Fetched get(const std::string& host, const std::string& port, const std::string& target) {
  asio::io_context io;
  Fetched out;
  asio::ip::tcp::resolver resolver(io);
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, host + ":" + port);
  request.set(http::field::connection, "close");
  http::response_parser<http::string_body> parser;
  parser.body_limit(kMaxStateBytes);
  stream.expires_after(std::chrono::seconds(10));
  auto fail = [&out](beast::error_code ec, const char* step) {
    out.error = ec;
    out.step = step;
  };
  resolver.async_resolve(host, port, [&](beast::error_code ec, auto results) {
    if (ec) return fail(ec, "resolve");
    stream.async_connect(results, [&](beast::error_code ec, auto) {
      if (ec) return fail(ec, "connect");
      http::async_write(stream, request, [&](beast::error_code ec, std::size_t) {
        if (ec) return fail(ec, "send");
        http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) {
          if (ec) return fail(ec, "read");
          out.response = parser.release();
        });
      });
    });
  });
  io.run();
  return out;
}

}  // namespace

std::optional<std::string> parseStateJson(std::string_view body, StateTable& table) {
  boost::system::error_code ec;
  const boost::json::value v = boost::json::parse(body, ec);
  if (ec) return "not JSON: " + ec.message();
  table.clear();
  if (v.is_null()) return std::nullopt;
  if (!v.is_object()) return std::string("not an object of tags");
  for (const auto& [tag, days] : v.as_object()) {
    if (!days.is_object())
      return "tag \"" + std::string(tag) + "\" does not hold an object of days";
    DayTotals& out = table[std::string(tag)];
    for (const auto& [day, seconds] : days.as_object()) {
      if (!seconds.is_int64()) {
        return "tag \"" + std::string(tag) + "\", day \"" + std::string(day) +
               "\": not a whole number of seconds";
      }
      if (!dayFromKey(day)) return "\"" + std::string(day) + "\" is not a day key like 19.12.26";
      out[std::string(day)] = seconds.as_int64();
    }
  }
  return std::nullopt;
}

std::optional<SourceError> fetchServiceState(const std::string& url, StateTable& table) {
  const auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed || parsed->scheme() != "http" || parsed->host().empty()) {
    return SourceError{"--url \"" + url + "\" is not an http URL like http://localhost:8080", 1};
  }
  const std::string host = parsed->host_address();
  const std::string port = parsed->has_port() ? std::string(parsed->port()) : "80";
  std::string base(parsed->encoded_path());
  while (!base.empty() && base.back() == '/') base.pop_back();
  const Fetched f = get(host, port, base + "/state");
  if (f.error) {
    const std::string why =
        f.error == beast::error::timeout ? "no answer within 10 s" : f.error.message();
    return SourceError{"cannot read " + url + "/state: " + f.step + ": " + why, 1};
  }
  if (f.response.result_int() != 200) {
    return SourceError{
        url + "/state answered " + std::to_string(f.response.result_int()) + " instead of 200", 1};
  }
  if (auto error = parseStateJson(f.response.body(), table)) {
    return SourceError{url + "/state: " + *error, 1};
  }
  return std::nullopt;
}

}  // namespace lomvar::report
