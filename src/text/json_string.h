// JSON string escaping, the one rule that the service's JSON and the report tool's exports
// share. In strings: " and \ escaped with a backslash; \n \r \t; other bytes below 0x20 as
// \u00XX (lower-case hex); < > & as \u003c \u003e \u0026; U+2028 and U+2029 as \u2028 and
// \u2029; bytes that are not part of valid UTF-8 as \ufffd; everything else, 0x7f included,
// unchanged. The writer is inline: the state table's text calls it for every key. Pure functions;
// thread-safe.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace lomvar::text {

namespace json_detail {

inline constexpr char kLowerHex[] = "0123456789abcdef";

// The bytes that go into a JSON string as they are: printable ASCII and DEL, but for " \ < > &.
inline constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[b] = true;
  for (const char c : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(c)] = false;
  return plain;
}();

}  // namespace json_detail

// The most bytes that s can take as a JSON string: six for each byte, and the quotation marks.
constexpr std::size_t maxJsonStringBytes(std::string_view s) { return 6 * s.size() + 2; }

// Writes s as a JSON string at p, which has room for maxJsonStringBytes(s); returns the end.
inline char* writeJsonString(char* p, std::string_view s) {
  *p++ = '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (json_detail::kPlainBytes[b]) {
      *p++ = s[i++];
      continue;
    }
    if (b >= 0x80) {
      const std::size_t len = text::utf8SequenceLength(s, i);
      if (len == 0) {
        p = std::copy_n("\\ufffd", 6, p);
        ++i;
        continue;
      }
      if (len == 3) {
        const char32_t c = text::utf8Decode(s, i, len);
        if (c == 0x2028 || c == 0x2029) {
          p = std::copy_n(c == 0x2028 ? "\\u2028" : "\\u2029", 6, p);
          i += len;
          continue;
        }
      }
      p = std::copy_n(s.data() + i, len, p);
      i += len;
      continue;
    }
    *p++ = '\\';
    switch (b) {
      case '"':
        *p++ = '"';
        break;
      case '\\':
        *p++ = '\\';
        break;
      case '\n':
        *p++ = 'n';
        break;
      case '\r':
        *p++ = 'r';
        break;
      case '\t':
        *p++ = 't';
        break;
      default:  // other controls, and < > &
        p = std::copy_n("u00", 3, p);
        *p++ = json_detail::kLowerHex[b >> 4];
        *p++ = json_detail::kLowerHex[b & 0xf];
        break;
    }
    ++i;
  }
  *p++ = '"';
  return p;
}

// Appends s as a JSON string, quotation marks included.
void appendJsonString(std::string& out, std::string_view s);

}  // namespace lomvar::text
