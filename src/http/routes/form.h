// Form fields: the pairs of a query string or of an application/x-www-form-urlencoded body, and
// the media-type parser that decides whether a body is such a form. Pure functions; thread-safe.
//
// Text is split into pairs at "&" and each pair at its first "="; names and values are
// percent-decoded and "+" stands for a blank. A pair that holds ";" is an error, as is a malformed
// escape. Parsing goes on past an error so that the good pairs are kept; the error reported is the
// first one, except that a ";" error replaces any earlier one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lomvar::http {

// The largest form body that is read; one byte more is "http: POST too large".
inline constexpr std::size_t kMaxFormBodyBytes = 10 * 1024 * 1024;

// The pairs of one or more texts, in the order the texts were added. The texts are kept as
// they came and a field is decoded when it is asked for, so that a form holds little more than
// its own bytes however many pairs it has (a body of 10 MiB of "a&a&..." is five million pairs).
// The pairs that hold a ";" or a malformed escape do not count.
class FormValues {
 public:
  // The first value given for name (decoded), or the empty text.
  std::string first(std::string_view name) const;

  // Every pair that counts, decoded, in order. It allocates for each pair: for tests and checks.
  std::vector<std::pair<std::string, std::string>> pairs() const;

 private:
  friend bool parseUrlEncoded(std::string_view text, FormValues& out, std::string& error);
  std::vector<std::string> texts_;
};

// Appends the pairs of text to out. Returns false and sets error to the reported error text:
//   invalid semicolon separator in query
//   invalid URL escape "%zz"      (the escape: "%" and at most two more bytes, quoted as by %q)
bool parseUrlEncoded(std::string_view text, FormValues& out, std::string& error);

// Decodes one query component: percent escapes, and "+" as a blank. False with the
// "invalid URL escape ..." text on a malformed escape.
bool queryUnescape(std::string_view s, std::string& out, std::string& error);

// Parses a Content-Type value into its lower-cased media type ("type/subtype"), ignoring valid
// parameters. On failure returns false with error set to one of
//   mime: no media type
//   mime: expected slash after first token
//   mime: expected token after slash
//   mime: unexpected content after media subtype
//   mime: invalid media parameter   (mediaType is still set)
//   mime: duplicate parameter name
bool parseMediaType(std::string_view value, std::string& mediaType, std::string& error);

}  // namespace lomvar::http
