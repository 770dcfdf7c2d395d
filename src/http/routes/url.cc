#include "http/routes/url.h"

#include <cstddef>

#include "http/routes/percent.h"
#include "text/quote.h"

namespace lomvar::http {
namespace {

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void appendPercentByte(std::string& out, unsigned char b) {
  out.push_back('%');
  out.push_back(kUpperHex[b >> 4]);
  out.push_back(kUpperHex[b & 0xf]);
}

// Splits a leading "scheme:" off target. A target that does not begin with a letter, or holds a
// byte outside letters, digits and "+-." before its first ":", has no scheme and comes back
// whole in rest.
bool splitScheme(std::string_view target, std::string_view& scheme, std::string_view& rest,
                 std::string& error) {
  scheme = {};
  rest = target;
  for (std::size_t i = 0; i < target.size(); ++i) {
    const char c = target[i];
    if (isLetter(c)) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      if (i == 0) return true;
      continue;
    }
    if (c == ':') {
      if (i == 0) {
        error = "missing protocol scheme";
        return false;
      }
      scheme = target.substr(0, i);
      rest = target.substr(i + 1);
    }
    return true;
  }
  return true;
}

// Lexical cleaning of a rooted path: doubled slashes and "." segments go, ".." removes the
// segment before it and is dropped at the root. The result has no trailing slash unless it is
// "/". A path without a leading slash is cleaned as if it had one.
std::string cleanRooted(std::string_view p) {
  std::string out = "/";
  out.reserve(p.size() + 1);
  std::size_t i = 0;
  while (i < p.size()) {
    if (p[i] == '/') {
      ++i;
      continue;
    }
    std::size_t end = p.find('/', i);
    if (end == std::string_view::npos) end = p.size();
    const std::string_view segment = p.substr(i, end - i);
    if (segment == "..") {
      const std::size_t slash = out.rfind('/');
      out.resize(slash == 0 ? 1 : slash);
    } else if (segment != ".") {
      if (out.size() > 1) out.push_back('/');
      out.append(segment);
    }
    i = end;
  }
  return out;
}

// Bytes that stay as they are in an escaped URL path.
bool keptInPath(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool parseRequestTarget(std::string_view target, RequestTarget& out, std::string& error) {
  out = RequestTarget{};
  for (const char c : target) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) {
      error = "net/url: invalid control character in URL";
      return false;
    }
  }
  if (target.empty()) {
    error = "empty url";
    return false;
  }
  if (target == "*") {
    out.path = "*";
    out.asterisk = true;
    return true;
  }

  std::string_view scheme, rest;
  if (!splitScheme(target, scheme, rest, error)) return false;

  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    if (question + 1 < rest.size()) out.rawQuery = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  if (rest.empty() || rest.front() != '/') {
    if (!scheme.empty()) return true;  // an opaque URL such as "mailto:x": no path
    out = RequestTarget{};
    error = "invalid URI for request";
    return false;
  }
  if (!scheme.empty() && rest.starts_with("//")) {
    // The authority is not part of the path.
    const std::size_t slash = rest.find('/', 2);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  if (!percentDecode(rest, /*plusIsBlank=*/false, out.path, error)) {
    out = RequestTarget{};
    return false;
  }
  return true;
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string cleaned = cleanRooted(path);
  if (path.back() == '/' && cleaned != "/") cleaned.push_back('/');
  return cleaned;
}

std::string redirectLocation(std::string_view cleanedPath, std::string_view rawQuery) {
  std::string location;
  location.reserve(cleanedPath.size() * 3 + rawQuery.size() * 3 + 1);
  for (const char c : cleanedPath) {
    const auto b = static_cast<unsigned char>(c);
    if (keptInPath(b)) {
      location.push_back(c);
    } else {
      appendPercentByte(location, b);
    }
  }
  if (rawQuery.empty()) return location;
  location.push_back('?');
  // The query goes back as it came, but for bytes that a header value may not hold as sent.
  for (const char c : rawQuery) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      appendPercentByte(location, b);
    } else {
      location.push_back(c);
    }
  }
  return location;
}

std::string redirectBody(std::string_view location) {
  std::string body = "<a href=\"";
  text::appendHtmlEscaped(body, location);
  body += "\">Moved Permanently</a>.\n\n";
  return body;
}

}  // namespace lomvar::http
