// The router: which handler a request reaches. "/tags", "/state" and "/event" match only those
// exact paths (case included); every other path gets the summary page. A path that is not in
// canonical form runs no handler and is redirected to its cleaned form. Neither the method nor
// the Host header plays a part, except for the target "*". Pure; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http/routes/exchange.h"
#include "http/routes/handlers.h"
#include "http/routes/url.h"

namespace lomvar::http {

inline constexpr std::size_t kAnySize = static_cast<std::size_t>(-1);

// A route: its path, its handler and whether its form reads the request body. The handler of a
// report makes its body from the state; the event intake has none here, since it stores rather
// than reads (StateAccess runs it).
struct Route {
  std::string_view path;
  ReportBody (*report)(const State&);  // nullptr: the event intake
  bool formReadsBody;
  // A report of a table of at most this many tags is made on its connection's loop when the
  // state lock can be had at once; a larger one, which takes long (tens of milliseconds and
  // more), has its figures taken and its text made on the reader thread, so that the loop serves
  // its other connections meanwhile.
  std::size_t loopTags = kAnySize;
  // The report taken in pieces on the reader thread (handlers.h), when it has one.
  ReportPieces (*pieces)() = nullptr;
  // A body made on the reader thread is as fresh as a new one as long as no event has been
  // handled since its figures were taken (the report does not read the clock): a request that
  // comes meanwhile gets it, while others still hold it.
  bool reusable = false;
};

// The routes, the one place each is named. Paths match exactly, case included.
inline constexpr Route kRoutes[] = {
    {"/tags", &tagsBody, false},
    {"/state", &stateBody, false, 0, nullptr, true},
    {"/event", nullptr, true},
};
// Every other path. A page of 2,000 tags takes about a millisecond.
inline constexpr Route kFallbackRoute = {"/", &summaryBody, false, 2000, &summaryPieces};

struct Routing {
  enum class Kind {
    handler,  // run route's handler
    answer,   // send response as it is, no handler
  };
  Kind kind = Kind::handler;
  const Route* route = &kFallbackRoute;
  Response response;
};

// The route of a request. With Kind::answer, response holds the router's own answer: 301 to the
// cleaned path (with the redirect page on GET, its content type on GET and HEAD), 200 with an
// empty body for OPTIONS "*", 400 with the connection closed for any other method on "*".
Routing routeRequest(std::string_view method, const RequestTarget& target, bool http11);

}  // namespace lomvar::http
