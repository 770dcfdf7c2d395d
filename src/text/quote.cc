/*
 * Two escapers that walk their input from left to right and append to a string. goQuote sends
 * ASCII bytes through a switch and higher ones to the UTF-8 helpers, where a length of 0 marks a
 * byte to be shown in hex; whole characters are then kept or become code point escapes, as
 * isPrintable decides. htmlEscape wraps appendHtmlEscaped, which compares single bytes and never
 * decodes.
 */
#include "text/quote.h"

#include "text/utf8.h"

namespace lomvar::text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Both digits are written even when the high one is zero: 0x0e gives 0e after the prefix.
void appendHexByte(std::string& out, const char* prefix, unsigned char b) {
  out.append(prefix);
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0xf]);
}

// Whether a character beyond ASCII shows as itself: not a control, a separator other than the
// ASCII blank, a format character, a private-use or a non-character. The table holds the ranges
// that text is likely to meet; other unassigned code points count as printable.
bool isPrintable(char32_t r) {
  // Both ends belong to a range: 0xa0 is unprintable, while 0xa1 falls outside the table and is
  // kept.
  static constexpr struct {
    char32_t first, last;
  } kUnprintable[] = {
      {0x80, 0xa0},       {0xad, 0xad},        {0x600, 0x605},     {0x61c, 0x61c},
      {0x6dd, 0x6dd},     {0x70f, 0x70f},      {0x1680, 0x1680},   {0x180e, 0x180e},
      {0x2000, 0x200f},   {0x2028, 0x202f},    {0x205f, 0x2064},   {0x2066, 0x206f},
      {0x3000, 0x3000},   {0xe000, 0xf8ff},    {0xfeff, 0xfeff},   {0xfff9, 0xfffb},
      {0xfffe, 0xffff},   {0x110bd, 0x110bd},  {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a},
      {0xe0001, 0xe007f}, {0xf0000, 0x10ffff},
  };
  for (const auto& range : kUnprintable) {
    if (r >= range.first && r <= range.last) return false;
  }
  return true;
}

}  // namespace

std::string goQuote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out.push_back('"');
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t len = utf8SequenceLength(s, i);
      // Only one byte is consumed, so the next one is judged afresh: e2 82 before z gives
      // \xe2\x82z.
      if (len == 0) {
        appendHexByte(out, "\\x", c);
        ++i;
        continue;
      }
      const char32_t r = utf8Decode(s, i, len);
      if (!isPrintable(r)) {
        out.append(r > 0xffff ? "\\U" : "\\u");
        // Highest digit first, at fixed width: U+00AD takes shifts 12, 8, 4, 0 and gives 00ad;
        // U+F0000 starts at 28 and gives 000f0000.
        for (int shift = r > 0xffff ? 28 : 12; shift >= 0; shift -= 4) {
          out.push_back(kHex[(r >> shift) & 0xf]);
        }
      } else {
        out.append(s.data() + i, len);
      }
      i += len;
      continue;
    }
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\a':
        out.append("\\a");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case '\v':
        out.append("\\v");
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          appendHexByte(out, "\\x", c);
        } else {
          out.push_back(static_cast<char>(c));
        }
        break;
    }
    ++i;
  }
  out.push_back('"');
  return out;
}

// s must not view out's own storage: an append may reallocate it and leave s dangling.
void appendHtmlEscaped(std::string& out, std::string_view s) {
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::string_view replacement;
    switch (s[i]) {
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      case '"':
        replacement = "&#34;";
        break;
      case '\'':
        replacement = "&#39;";
        break;
      default:
        continue;
    }
    // Copies the unchanged run before this byte in one go: for a<b, "a" goes out here, then &lt;,
    // and "b" after the loop.
    out.append(s.data() + runStart, i - runStart);
    out.append(replacement);
    runStart = i + 1;
  }
  out.append(s.data() + runStart, s.size() - runStart);
}

std::string htmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendHtmlEscaped(out, s);
  return out;
}

}  // namespace lomvar::text
