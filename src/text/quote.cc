#include "text/quote.h"

#include "text/utf8.h"

namespace lomvar::text {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHexByte(std::string& out, const char* prefix, unsigned char b) {
  out.append(prefix);
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0xf]);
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
      if (len == 0) {
        appendHexByte(out, "\\x", c);
        ++i;
        continue;
      }
      const char32_t r = utf8Decode(s, i, len);
      if (r <= 0x9f || r == 0xad) {
        // The C1 controls and the soft hyphen are not printable.
        out.append("\\u00");
        out.push_back(kHex[r >> 4]);
        out.push_back(kHex[r & 0xf]);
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
