/*
 * Builds requests and expected answers by joining strings, with the lengths computed from the
 * bodies, so that the two agree. Each head ends in an empty line.
 */
#include "support/http_texts.h"

namespace lomvar::testing {

std::string length(std::size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; }

std::string headWithLength(const char* type, std::size_t n) {
  return std::string(kOk) + type + length(n) + "\r\n";
}

std::string chunkedHead(const char* type) {
  return std::string(kOk) + type + "Transfer-Encoding: chunked\r\n\r\n";
}

std::string get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: a\r\n\r\n";
}

std::string post(const std::string& target, const std::string& contentType,
                 const std::string& body) {
  return "POST " + target + " HTTP/1.1\r\nHost: a\r\nContent-Type: " + contentType +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The final CRLF is the empty line that ends the head, so connection must bring its own:
// "Connection: close\r\n" or nothing.
std::string refusalHead(const std::string& body, const std::string& connection) {
  return "HTTP/1.1 400 Bad Request\r\nDate: DATE\r\n" + std::string(kText) + length(body.size()) +
         connection + "\r\n";
}

std::string refusal(const std::string& body, const std::string& connection) {
  return refusalHead(body, connection) + body;
}

}  // namespace lomvar::testing
