/*
 * Decides in order: the target "*", then a path that differs from its cleaned form, then the route
 * table.
 */
#include "http/routes/router.h"

#include "http/wire/content_type.h"

namespace lomvar::http {

Routing routeRequest(std::string_view method, const RequestTarget& target, bool http11) {
  Routing r;
  if (target.asterisk) {
    r.kind = Routing::Kind::answer;
    if (method != "OPTIONS") {
      r.response.status = 400;
      r.response.closeConnection = http11;
    }
    return r;
  }
  const std::string cleaned = cleanPath(target.path);
  if (cleaned != target.path) {
    r.kind = Routing::Kind::answer;
    r.response.status = 301;
    const std::string location = redirectLocation(cleaned, target.rawQuery);
    if (method == "GET" || method == "HEAD") r.response.contentType = kHtmlType;
    if (method == "GET") r.response.body = redirectBody(location);
    r.response.location = location;
    return r;
  }
  // Without a match r.route keeps its default, kFallbackRoute.
  for (const Route& route : kRoutes) {
    if (target.path == route.path) r.route = &route;
  }
  return r;
}

}  // namespace lomvar::http
