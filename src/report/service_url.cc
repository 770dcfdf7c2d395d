/*
 * Checks scheme and host before writing anything, so a refused URL leaves out untouched.
 */
#include "report/service_url.h"

#include <boost/url/parse.hpp>

namespace lomvar::report {

std::optional<std::string> parseServiceUrl(const std::string& url, ServiceUrl& out) {
  const auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed || parsed->scheme() != "http" || parsed->host().empty()) {
    return "\"" + url + "\" is not an http URL like http://localhost:8080";
  }
  out.host = parsed->host_address();
  out.port = parsed->has_port() ? std::string(parsed->port()) : "80";
  // The encoded form is kept, percent signs and all; "/" ends up as "" and "/api//" as "/api".
  out.base = std::string(parsed->encoded_path());
  while (!out.base.empty() && out.base.back() == '/') out.base.pop_back();
  return std::nullopt;
}

}  // namespace lomvar::report
