// Fuzz target: the form parser, on query strings and url-encoded bodies, and the media-type
// parser that decides whether a body is read. The input is split at NUL bytes into up to four
// parts: the text that every parser reads (and a request's query), a body, a Content-Type and a
// method.
//
// Properties: the pairs and the error text equal those of an independent reading of the rules
// (split at "&", then at the first "=", percent escapes and "+", ";" an error that replaces any
// earlier one, the first other error kept, good pairs kept); pairs written back fully escaped
// read back unchanged; a parsed media type is lower-case "type/subtype" and reads back as
// itself; a request's form is its body's pairs, when the body counts, then its query's.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "http/routes/exchange.h"
#include "http/routes/form.h"
#include "http/routes/request_form.h"
#include "text/quote.h"

namespace {

using lomvar::fuzz::printable;
using Pairs = std::vector<std::pair<std::string, std::string>>;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One component: "%" and two hex digits give a byte, "+" a blank; a "%" without two hex digits
// after it is an error that quotes it with at most two bytes after it.
bool unescape(std::string_view s, std::string& out, std::string& error) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || hexDigit(s[i + 1]) < 0 || hexDigit(s[i + 2]) < 0) {
        error = "invalid URL escape " + lomvar::text::goQuote(s.substr(i, 3));
        out.clear();
        return false;
      }
      out.push_back(static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i] == '+' ? ' ' : s[i]);
    }
  }
  return true;
}

bool readForm(std::string_view text, Pairs& pairs, std::string& error) {
  std::string firstError;
  for (const std::string_view pair : lomvar::fuzz::split(text, '&')) {
    if (pair.find(';') != std::string_view::npos) {
      firstError = "invalid semicolon separator in query";
      continue;
    }
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    std::string name, value, e;
    if (!unescape(pair.substr(0, eq), name, e) ||
        !unescape(eq == std::string_view::npos ? "" : pair.substr(eq + 1), value, e)) {
      if (firstError.empty()) firstError = e;
      continue;
    }
    pairs.emplace_back(std::move(name), std::move(value));
  }
  error = firstError;
  return firstError.empty();
}

std::string escapeAll(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : s) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

std::string describe(const Pairs& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) out += "[" + printable(k) + "=" + printable(v) + "]";
  return out;
}

void checkUrlEncoded(std::string_view text) {
  lomvar::http::FormValues got;
  std::string error = "untouched";
  (void)lomvar::http::parseUrlEncoded("kept=before", got, error);  // the parser appends
  const bool ok = lomvar::http::parseUrlEncoded(text, got, error);

  Pairs expected{{"kept", "before"}};
  std::string expectedError;
  const bool expectedOk = readForm(text, expected, expectedError);
  FUZZ_CHECK(ok == expectedOk, "a form parses exactly when its rules say so", printable(text));
  FUZZ_CHECK(
      got.pairs() == expected, "the pairs are those the rules give",
      printable(text) + ": got " + describe(got.pairs()) + ", expected " + describe(expected));
  if (ok) {
    FUZZ_CHECK(error == "untouched", "a form that parses leaves the error alone", printable(error));
  } else {
    FUZZ_CHECK(
        error == expectedError, "the error is the one the rules give",
        printable(text) + ": got " + printable(error) + ", expected " + printable(expectedError));
  }

  // A field asked for is the first value given for its name.
  for (const auto& field : expected) {
    const std::string& name = field.first;
    const auto firstOf = std::find_if(expected.begin(), expected.end(),
                                      [&](const auto& pair) { return pair.first == name; });
    FUZZ_CHECK(got.first(name) == firstOf->second, "a field is the first value of its name",
               printable(text) + ": " + printable(name));
  }

  // The pairs, written back with every byte but letters and digits escaped, read back as they are.
  const Pairs gotPairs = got.pairs();
  std::string written;
  for (std::size_t i = 1; i < gotPairs.size(); ++i) {
    if (!written.empty()) written += (i % 2 ? "&" : "&&");
    written += escapeAll(gotPairs[i].first) + "=" + escapeAll(gotPairs[i].second);
  }
  lomvar::http::FormValues again;
  FUZZ_CHECK(lomvar::http::parseUrlEncoded(written, again, error), "written pairs parse", written);
  const Pairs againPairs = again.pairs();
  FUZZ_CHECK(againPairs.size() + 1 == gotPairs.size() &&
                 std::equal(againPairs.begin(), againPairs.end(), gotPairs.begin() + 1),
             "written pairs read back unchanged", written);

  std::string unescaped, unescapeError, expectedUnescaped, expectedUnescapeError;
  const bool u = lomvar::http::queryUnescape(text, unescaped, unescapeError);
  const bool eu = unescape(text, expectedUnescaped, expectedUnescapeError);
  FUZZ_CHECK(u == eu, "a component decodes exactly when its rules say so", printable(text));
  if (u) {
    FUZZ_CHECK(unescaped == expectedUnescaped, "a component decodes as its rules say",
               printable(text));
  } else {
    FUZZ_CHECK(unescapeError == expectedUnescapeError,
               "a component's error is the one its rules give",
               printable(unescapeError) + " vs " + printable(expectedUnescapeError));
  }
}

void checkMediaType(std::string_view value) {
  std::string mediaType, error;
  const bool ok = lomvar::http::parseMediaType(value, mediaType, error);
  if (!ok) {
    FUZZ_CHECK(error.rfind("mime: ", 0) == 0,
               "a media-type error begins with mime:", printable(error));
    if (error != "mime: invalid media parameter") {
      FUZZ_CHECK(mediaType.empty(), "no media type comes with this error", printable(value));
    }
  }
  if (ok || error == "mime: invalid media parameter") {
    for (const char c : mediaType) {
      FUZZ_CHECK(!(c >= 'A' && c <= 'Z'), "a media type is lower case", printable(mediaType));
      const auto b = static_cast<unsigned char>(c);
      FUZZ_CHECK(b > 0x20 && b < 0x7f, "a media type is printable ASCII without blanks",
                 printable(value) + " -> " + printable(mediaType));
    }
    FUZZ_CHECK(std::count(mediaType.begin(), mediaType.end(), '/') <= 1,
               "a media type has at most one slash", printable(mediaType));
    std::string again, againError;
    FUZZ_CHECK(lomvar::http::parseMediaType(mediaType, again, againError) && again == mediaType,
               "a media type reads back as itself", printable(mediaType) + " " + againError);
  }
}

void checkRequestForm(std::string_view query, std::string_view body, std::string_view contentType,
                      std::string_view method) {
  lomvar::http::Request request;
  request.method = std::string(method);
  request.target.rawQuery = std::string(query);
  request.contentType = std::string(contentType);
  request.bodyRead = lomvar::http::formReadsBody(method, contentType);
  if (request.bodyRead) request.body = std::string(body);

  lomvar::http::FormValues got;
  std::string error;
  const bool ok = lomvar::http::parseRequestForm(request, got, error);

  Pairs expected;
  std::string bodyError, queryError;
  bool bodyOk = true;
  if (request.bodyRead) bodyOk = readForm(body, expected, bodyError);
  const bool queryOk = readForm(query, expected, queryError);
  FUZZ_CHECK(got.pairs() == expected, "a request's form is its body's pairs, then its query's",
             describe(got.pairs()) + " vs " + describe(expected));
  if (!bodyOk || !queryOk) FUZZ_CHECK(!ok, "a bad body or query fails the form");
  if (ok) FUZZ_CHECK(error.empty(), "a good form has no error", printable(error));
  if (!ok && bodyOk && !queryOk) {
    // Only a media-type error may come before the query's.
    FUZZ_CHECK(error == queryError || error.rfind("mime: ", 0) == 0,
               "the query's error is reported when nothing before it failed", printable(error));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string_view> parts = lomvar::fuzz::split(input, '\0');
  checkUrlEncoded(parts[0]);
  checkMediaType(parts[0]);
  if (parts.size() >= 3) {
    checkMediaType(parts[2]);
    checkRequestForm(parts[0], parts[1], parts[2], parts.size() > 3 ? parts[3] : "POST");
  }
  return 0;
}
