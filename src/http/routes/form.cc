#include "http/routes/form.h"

#include "text/messages.h"

#include <map>
#include <utility>

#include "http/routes/percent.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace lomvar::http {
namespace {

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length of the white-space character (ASCII or Unicode White_Space) at s[i], 0 when
// there is none.
std::size_t spaceLength(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b == ' ' || (b >= '\t' && b <= '\r')) return 1;
  if (b < 0x80) return 0;
  const std::size_t len = text::utf8SequenceLength(s, i);
  if (len == 0) return 0;
  const char32_t c = text::utf8Decode(s, i, len);
  const bool space = c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
                     c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
  return space ? len : 0;
}

std::string_view trimLeftSpace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t len = spaceLength(s, i);
    if (len == 0) break;
    i += len;
  }
  return s.substr(i);
}

std::string_view trimSpace(std::string_view s) {
  s = trimLeftSpace(s);
  std::size_t end = 0;  // just past the last character that is not white space
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t len = spaceLength(s, i);
    if (len > 0) {
      i += len;
    } else {
      const std::size_t charLen = text::utf8SequenceLength(s, i);
      i += charLen == 0 ? 1 : charLen;
      end = i;
    }
  }
  return s.substr(0, end);
}

// Lower case as for Unicode text: besides the ASCII letters, U+0130 and the Kelvin sign U+212A
// have ASCII lower-case forms ("i" and "k"). Other bytes are kept; they cannot be part of a
// valid media type anyway.
std::string lowerMediaType(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(asciiLower(s[i]));
      ++i;
      continue;
    }
    const std::size_t len = text::utf8SequenceLength(s, i);
    if (len == 0) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    const char32_t c = text::utf8Decode(s, i, len);
    if (c == 0x130) {
      out.push_back('i');
    } else if (c == 0x212A) {
      out.push_back('k');
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

bool isSpecial(char c) {
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos;
}

bool isTokenByte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b > 0x20 && b < 0x7f && !isSpecial(c);
}

// Splits the leading token off v.
std::string_view consumeToken(std::string_view& v) {
  std::size_t n = 0;
  while (n < v.size() && isTokenByte(v[n])) ++n;
  const std::string_view token = v.substr(0, n);
  v.remove_prefix(n);
  return token;
}

// Splits a parameter value, a token or a quoted string, off v. False when there is none; v is
// then unchanged.
bool consumeValue(std::string_view& v, std::string& value) {
  value.clear();
  if (v.empty()) return false;
  if (v.front() != '"') {
    value = std::string(consumeToken(v));
    return !value.empty();
  }
  for (std::size_t i = 1; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '"') {
      v.remove_prefix(i + 1);
      return true;
    }
    // A backslash escapes only a special character; before anything else it is itself.
    if (c == '\\' && i + 1 < v.size() && isSpecial(v[i + 1])) {
      value.push_back(v[++i]);
      continue;
    }
    if (c == '\r' || c == '\n') return false;
    value.push_back(c);
  }
  return false;  // no closing quotation mark
}

// Splits one "; key=value" off v, the key lower-cased. False when v does not start with one;
// v is then unchanged.
bool consumeParam(std::string_view& v, std::string& key, std::string& value) {
  std::string_view rest = trimLeftSpace(v);
  if (rest.empty() || rest.front() != ';') return false;
  rest = trimLeftSpace(rest.substr(1));
  const std::string_view token = consumeToken(rest);
  if (token.empty()) return false;
  rest = trimLeftSpace(rest);
  if (rest.empty() || rest.front() != '=') return false;
  rest = trimLeftSpace(rest.substr(1));
  if (!consumeValue(rest, value)) return false;
  key.clear();
  for (const char c : token) key.push_back(asciiLower(c));
  v = rest;
  return true;
}

// Checks a lower-cased, trimmed media type: a token, optionally followed by "/" and a token.
bool checkMediaType(std::string_view s, std::string& error) {
  if (consumeToken(s).empty()) {
    error = "mime: no media type";
    return false;
  }
  if (s.empty()) return true;
  if (s.front() != '/') {
    error = "mime: expected slash after first token";
    return false;
  }
  s.remove_prefix(1);
  if (consumeToken(s).empty()) {
    error = "mime: expected token after slash";
    return false;
  }
  if (!s.empty()) {
    error = "mime: unexpected content after media subtype";
    return false;
  }
  return true;
}

}  // namespace

namespace {

// Calls f(name, value), both still encoded, for each pair of text that counts, in order, until f
// returns true.
template <class F>
void forEachGoodPair(std::string_view text, F&& f) {
  std::string ignored;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const std::size_t eq = pair.find('=');
    const std::string_view rawName = pair.substr(0, eq);
    const std::string_view rawValue =
        eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    if (!checkPercentEscapes(rawName, ignored) || !checkPercentEscapes(rawValue, ignored)) continue;
    if (f(rawName, rawValue)) return;
  }
}

// Whether the encoded component raw decodes to name; scratch is room for the decoding.
bool decodesTo(std::string_view raw, std::string_view name, std::string& scratch) {
  if (raw.find_first_of("%+") == std::string_view::npos) return raw == name;
  if (raw.size() < name.size()) return false;  // decoding never lengthens
  std::string ignored;
  return queryUnescape(raw, scratch, ignored) && scratch == name;
}

}  // namespace

std::string FormValues::first(std::string_view name) const {
  std::string value, scratch, ignored;
  for (const std::string& text : texts_) {
    bool found = false;
    forEachGoodPair(text, [&](std::string_view rawName, std::string_view rawValue) {
      if (!decodesTo(rawName, name, scratch)) return false;
      found = queryUnescape(rawValue, value, ignored);
      return true;
    });
    if (found) return value;
  }
  return {};
}

std::vector<std::pair<std::string, std::string>> FormValues::pairs() const {
  std::vector<std::pair<std::string, std::string>> out;
  std::string name, value, ignored;
  for (const std::string& text : texts_) {
    forEachGoodPair(text, [&](std::string_view rawName, std::string_view rawValue) {
      (void)queryUnescape(rawName, name, ignored);
      (void)queryUnescape(rawValue, value, ignored);
      out.emplace_back(name, value);
      return false;
    });
  }
  return out;
}

bool queryUnescape(std::string_view s, std::string& out, std::string& error) {
  return percentDecode(s, true, out, error);
}

bool parseUrlEncoded(std::string_view text, FormValues& out, std::string& error) {
  // Every pair is checked, so that the error is the same whatever the pairs around it; nothing
  // is decoded or stored per pair.
  std::string firstError;
  std::string unescapeError;
  bool semicolon = false;
  for (std::string_view rest = text; !rest.empty();) {
    const std::size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      semicolon = true;
      continue;
    }
    if (!firstError.empty() || pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    if (!checkPercentEscapes(pair.substr(0, eq), unescapeError) ||
        (eq != std::string_view::npos &&
         !checkPercentEscapes(pair.substr(eq + 1), unescapeError))) {
      firstError = unescapeError;
    }
  }
  if (!text.empty()) out.texts_.emplace_back(text);
  if (semicolon) firstError = msg::kSemicolonInQuery;
  if (firstError.empty()) return true;
  error = std::move(firstError);
  return false;
}

bool parseMediaType(std::string_view value, std::string& mediaType, std::string& error) {
  const std::string_view base = value.substr(0, value.find(';'));
  const std::string lowered = lowerMediaType(base);
  mediaType = std::string(trimSpace(lowered));
  if (!checkMediaType(mediaType, error)) {
    mediaType.clear();
    return false;
  }

  // Parameters are checked but not kept, except to notice a key given twice with different
  // values. Keys with a "*" (RFC 2231 continuations) are taken as they are.
  std::map<std::string, std::string, std::less<>> params;
  std::string key, paramValue;
  std::string_view rest = value.substr(base.size());
  while (!rest.empty()) {
    rest = trimLeftSpace(rest);
    if (rest.empty()) break;
    if (!consumeParam(rest, key, paramValue)) {
      if (trimSpace(rest) == ";") break;  // a trailing ";" is allowed
      error = "mime: invalid media parameter";
      return false;
    }
    const auto [it, inserted] = params.try_emplace(key, paramValue);
    if (!inserted && it->second != paramValue) {
      mediaType.clear();
      error = "mime: duplicate parameter name";
      return false;
    }
  }
  return true;
}

}  // namespace lomvar::http
