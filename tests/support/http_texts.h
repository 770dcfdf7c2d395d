// The exact bytes the tests send to the HTTP layer and expect back: requests built from a target
// and a form, the fixed pieces of an answer's head (with the Date header's value as "DATE", as
// RawClient gives it), the summary page of an empty table and the refusals. Pure functions and
// constants; safe from any thread.
#pragma once

#include <cstddef>
#include <string>

namespace lomvar::testing {

// The status line and Date header of a 200 answer over HTTP/1.1.
inline constexpr const char* kOk = "HTTP/1.1 200 OK\r\nDate: DATE\r\n";
inline constexpr const char* kText = "Content-Type: text/plain; charset=utf-8\r\n";
inline constexpr const char* kHtml = "Content-Type: text/html; charset=utf-8\r\n";
// The whole head of a 200 answer without a body, such as an event's.
inline constexpr const char* kOkEmpty =
    "HTTP/1.1 200 OK\r\nDate: DATE\r\nContent-Length: 0\r\n\r\n";
// The summary page of a table with nothing in it.
inline constexpr const char* kEmptyPage = "<h1>Lomvar</h1><h3>Today</h3><h3>Last 7 Days</h3>";
// The media type of a form in a request body.
inline constexpr const char* kForm = "application/x-www-form-urlencoded";

// The Content-Length header line for n bytes.
std::string length(std::size_t n);

// The head of a 200 answer of the given Content-Type line with a Content-Length of n.
std::string headWithLength(const char* type, std::size_t n);

// The head of a 200 answer of the given Content-Type line with a chunked body.
std::string chunkedHead(const char* type);

// A GET of target over HTTP/1.1 with a Host header and nothing else.
std::string get(const std::string& target);

// A POST of body to target over HTTP/1.1, with a Host header, the given Content-Type and the
// body's Content-Length.
std::string post(const std::string& target, const std::string& contentType,
                 const std::string& body);

// The head of a 400 answer whose plain-text body is body; connection is a header line (with its
// CRLF) that goes after the Content-Length, or "".
std::string refusalHead(const std::string& body, const std::string& connection = "");

// The whole of that 400 answer: its head and body.
std::string refusal(const std::string& body, const std::string& connection = "");

}  // namespace lomvar::testing
