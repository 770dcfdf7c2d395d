// Request targets as the router sees them: the target split into its percent-decoded path and its
// raw query, the canonical form of a path, and the Location of the redirect that a non-canonical
// path gets. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace lomvar::http {

struct RequestTarget {
  std::string path;      // percent-decoded ("%2F" gives "/"; "+" stays "+"); "*" for the target "*"
  std::string rawQuery;  // after the first "?", as sent; empty without one
  bool asterisk = false;  // the target was "*"
};

// Parses a request target: "*", an origin form ("/path?query") or an absolute form
// ("http://host/path?query", whose path may be empty). Returns false with an error text for an
// empty target, a control byte (below 0x20, or 0x7f), a relative target or a malformed percent
// escape in the path; the request then gets 400.
bool parseRequestTarget(std::string_view target, RequestTarget& out, std::string& error);

// The canonical form of a path: "/" for an empty one, a leading "/" added, doubled slashes,
// "." and ".." segments removed lexically; a trailing slash is kept (except that "/" stays "/").
//   "//event" -> "/event", "/x/.." -> "/", "/./state/" -> "/state/", "/../tags" -> "/tags"
std::string cleanPath(std::string_view path);

// The Location header for the redirect of a request whose cleaned path is cleanedPath: the path
// percent-escaped for a URL path, then "?" and rawQuery when rawQuery is not empty, with every
// byte of 0x80 and above written as %XX.
std::string redirectLocation(std::string_view cleanedPath, std::string_view rawQuery);

// The body of the redirect page on GET: <a href="LOCATION">Moved Permanently</a>. and two line
// feeds, LOCATION HTML-escaped.
std::string redirectBody(std::string_view location);

}  // namespace lomvar::http
