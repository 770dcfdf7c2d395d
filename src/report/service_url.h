// The address of a running service, as lomvar-report --url and lomvar-event -u take it: an http
// URL with a host (http://localhost:8080), whose path, if any, is the prefix of the service's
// routes. Pure; thread-safe.
#pragma once

#include <optional>
#include <string>

namespace lomvar::report {

struct ServiceUrl {
  std::string host;
  std::string port;  // "80" when the URL names none
  std::string base;  // the path before /state or /event, without a trailing "/"
};

// The reason when url is not an http URL with a host ("\"URL\" is not an http URL like ...").
std::optional<std::string> parseServiceUrl(const std::string& url, ServiceUrl& out);

}  // namespace lomvar::report
