/*
 * Fetches a service's state table over HTTP and reads its JSON into totals per tag and day.
 * fetchServiceState splits the URL, lets get make the exchange, and hands a 200 answer's body to
 * parseStateJson, whose handler fills the table as the parser meets keys and numbers. Each stage
 * can end the call with its own reason, and a failure in the JSON may leave the table partly
 * filled. Tags that came twice are gathered on the way and become one note at the end.
 */
#include "report/service_source.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>

#include <algorithm>
#include <chrono>

#include "report/service_url.h"
#include "report/text_width.h"

namespace lomvar::report {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// How an exchange ended. On failure, error and step say what went wrong and where, and response
// stays empty; on success error is unset.
struct Fetched {
  beast::error_code error;
  const char* step = "";
  http::response<http::string_body> response;
};

// GET path from host:port, 10 s for the whole exchange.
Fetched get(const std::string& host, const std::string& port, const std::string& target) {
  // The handlers below hold references to these locals. That holds because io.run returns once no
  // handler is left, before any of them is destroyed.
  asio::io_context io;
  Fetched out;
  asio::ip::tcp::resolver resolver(io);
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  http::request<http::empty_body> request{http::verb::get, target, 11};
  request.set(http::field::host, host + ":" + port);
  // One request per connection: the service is asked to close it after the answer.
  request.set(http::field::connection, "close");
  http::response_parser<http::string_body> parser;
  // Must be set before the read starts. The parser then stops with body_limit as soon as the body
  // is known to be too long, instead of storing it.
  parser.body_limit(kMaxStateBytes);
  // Set once and not renewed between steps, so connect, send and read share one deadline. A slow
  // connect leaves less time for the read.
  stream.expires_after(std::chrono::seconds(10));
  auto fail = [&out](beast::error_code ec, const char* step) {
    out.error = ec;
    out.step = step;
  };
  // Each step starts the next from its own handler. A failure starts nothing further, so io runs
  // out of work and run returns with the step's name in out.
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

namespace {

// Reads the state table's JSON event by event, so that a key that comes twice (two tags that
// the service's escaping made equal) adds up instead of replacing the first.
class StateTableHandler {
 public:
  // basic_parser asks its handler for these four limits. They are left open because kMaxStateBytes
  // already bounds a fetched body.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  StateTableHandler(StateTable& table, std::vector<std::string>* repeated)
      : table_(table), repeated_(repeated) {}
  const std::optional<std::string>& error() const { return error_; }

  bool on_document_begin(boost::system::error_code&) { return true; }
  bool on_document_end(boost::system::error_code&) { return true; }
  bool on_array_begin(boost::system::error_code& ec) { return wrongValue(ec); }
  bool on_array_end(std::size_t, boost::system::error_code&) { return true; }
  bool on_object_begin(boost::system::error_code& ec) {
    // depth_ counts the open objects: 0 outside, 1 among the tags, 2 among one tag's days. An
    // object inside the days is refused, so depth_ does not pass 2.
    if (depth_ == 2) return wrongValue(ec);
    if (depth_ == 1) {
      // try_emplace leaves an existing tag's days in place, so a second object for that tag adds
      // to them. The tag is listed once per repetition; repeatedTagsNote drops the duplicates.
      const auto [it, fresh] = table_.try_emplace(key_);
      if (!fresh && repeated_ != nullptr) repeated_->push_back(key_);
      // These point into table_ and serve until the next tag begins. No tag is inserted while its
      // days are read.
      tag_ = &it->first;
      days_ = &it->second;
      nextKey();
    }
    ++depth_;
    return true;
  }
  bool on_object_end(std::size_t, boost::system::error_code&) {
    --depth_;
    nextKey();
    return true;
  }
  bool on_string_part(std::string_view, std::size_t, boost::system::error_code& ec) {
    return wrongValue(ec);
  }
  bool on_string(std::string_view, std::size_t, boost::system::error_code& ec) {
    return wrongValue(ec);
  }
  bool on_key_part(std::string_view s, std::size_t, boost::system::error_code&) {
    key_.append(s);
    return true;
  }
  bool on_key(std::string_view s, std::size_t, boost::system::error_code& ec) {
    // A long or escaped key can come in pieces through on_key_part, with the last piece here. key_
    // is whole after this line and has to have been empty before the first piece.
    key_.append(s);
    // At depth 1 the key is a tag, which may be any text, so day keys alone are checked.
    if (depth_ == 2 && !dayFromKey(key_)) {
      return fail(ec, "\"" + key_ + "\" is not a day key like 19.12.26");
    }
    return true;
  }
  bool on_number_part(std::string_view, boost::system::error_code&) { return true; }
  bool on_int64(int64_t i, std::string_view, boost::system::error_code& ec) {
    if (depth_ != 2) return wrongValue(ec);
    int64_t& seconds = (*days_)[key_];
    // The sum is taken in unsigned arithmetic, where overflow wraps; in int64_t it would be
    // undefined. A new day starts at 0, so 3600, 1800 and -600 under one key give 4800.
    seconds = static_cast<int64_t>(static_cast<uint64_t>(seconds) + static_cast<uint64_t>(i));
    nextKey();
    return true;
  }
  // The parser reports a number here when it is too large for int64_t, so it cannot be a count of
  // seconds in the table.
  bool on_uint64(uint64_t, std::string_view, boost::system::error_code& ec) {
    return wrongValue(ec);
  }
  bool on_double(double, std::string_view, boost::system::error_code& ec) { return wrongValue(ec); }
  bool on_bool(bool, boost::system::error_code& ec) { return wrongValue(ec); }
  bool on_null(boost::system::error_code& ec) {
    if (depth_ == 0) return true;  // the table of a service without events
    return wrongValue(ec);
  }
  bool on_comment_part(std::string_view, boost::system::error_code&) { return true; }
  bool on_comment(std::string_view, boost::system::error_code&) { return true; }

  // Called once a value is done, before the next key.
  void nextKey() { key_.clear(); }

 private:
  // Returning false with ec set stops the parser. The code itself is generic; the text kept in
  // error_ is what the caller gets to see.
  bool fail(boost::system::error_code& ec, std::string why) {
    error_ = std::move(why);
    ec = boost::json::error::syntax;
    return false;
  }
  // A value that the state table does not hold where it stands.
  bool wrongValue(boost::system::error_code& ec) {
    // For {"a":1} the number comes at depth 1 while key_ is still a, which names the tag. At depth
    // 2 key_ is the day, and tag_ is set because on_object_begin did so on the way in.
    switch (depth_) {
      case 0:
        return fail(ec, "not an object of tags");
      case 1:
        return fail(ec, "tag \"" + key_ + "\" does not hold an object of days");
      default:
        return fail(ec,
                    "tag \"" + *tag_ + "\", day \"" + key_ + "\": not a whole number of seconds");
    }
  }

  StateTable& table_;
  std::vector<std::string>* repeated_;
  std::optional<std::string> error_;
  int depth_ = 0;
  std::string key_;
  const std::string* tag_ = nullptr;
  DayTotals* days_ = nullptr;
};

}  // namespace

std::optional<std::string> parseStateJson(std::string_view body, StateTable& table,
                                          std::vector<std::string>* repeatedTags) {
  table.clear();
  boost::json::basic_parser<StateTableHandler> parser(boost::json::parse_options{}, table,
                                                      repeatedTags);
  boost::system::error_code ec;
  // false says that no more input follows, so a text cut short is an error instead of a wait for
  // the rest. read is how far the parser got.
  const std::size_t read = parser.write_some(false, body.data(), body.size(), ec);
  // The handler's reason comes first: ec is set in that case too, but would just say that the
  // syntax is wrong.
  if (const auto& why = parser.handler().error()) return *why;
  if (ec) return "not JSON: " + ec.message();
  // The parser may stop after one complete value, so the rest is checked here. In
  // {"a":{"19.12.26":1}}x the table takes bytes 0 to 19 and the x is reported at byte 20.
  const std::size_t junk = body.find_first_not_of(" \t\r\n", read);
  if (junk != std::string_view::npos) {
    return "not JSON: more after the JSON text, at byte " + std::to_string(junk);
  }
  return std::nullopt;
}

std::optional<SourceError> fetchServiceState(const std::string& url, StateTable& table,
                                             std::string* notes) {
  ServiceUrl service;
  if (auto why = parseServiceUrl(url, service)) return SourceError{"--url " + *why, 1};
  const Fetched f = get(service.host, service.port, service.base + "/state");
  // This must come before the general check below, which would report the size limit as a plain
  // read failure.
  if (f.error == http::error::body_limit) {
    return SourceError{url +
                           "/state: the answer is larger than 64 MiB, the most lomvar-report "
                           "reads from a service; refused",
                       1};
  }
  if (f.error) {
    const std::string why =
        f.error == beast::error::timeout ? "no answer within 10 s" : f.error.message();
    return SourceError{"cannot read " + url + "/state: " + f.step + ": " + why, 1};
  }
  // A redirect is refused like other statuses; it is not followed.
  if (f.response.result_int() != 200) {
    return SourceError{
        url + "/state answered " + std::to_string(f.response.result_int()) + " instead of 200", 1};
  }
  std::vector<std::string> repeated;
  if (auto error = parseStateJson(f.response.body(), table, &repeated)) {
    return SourceError{url + "/state: " + *error, 1};
  }
  if (!repeated.empty() && notes != nullptr) *notes += repeatedTagsNote(url + "/state", repeated);
  return std::nullopt;
}

std::string repeatedTagsNote(const std::string& source, std::vector<std::string> tags) {
  // unique removes neighbours only, hence the sort: b, a, b is named as "a", "b".
  std::sort(tags.begin(), tags.end());
  tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
  std::string names;
  for (const std::string& t : tags) names += (names.empty() ? "\"" : ", \"") + printable(t) + "\"";
  return "note: " + source + " names " + names +
         " more than once: the service sends the bytes of a tag that are not UTF-8 as U+FFFD, so "
         "that tags which differ only in such bytes come as one; their time is added up\n";
}

}  // namespace lomvar::report
