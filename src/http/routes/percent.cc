/*
 * Decoding takes two passes: the first checks every escape, the second rewrites the bytes and
 * relies on that check for its bounds and digits.
 */
#include "http/routes/percent.h"

#include "text/quote.h"

namespace lomvar::http {
namespace {

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Needs a c that isHex accepts; any other character falls through to the last line.
unsigned char hexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned char>(c - 'a' + 10);
  return static_cast<unsigned char>(c - 'A' + 10);
}

}  // namespace

bool checkPercentEscapes(std::string_view s, std::string& error) {
  for (std::size_t i = s.find('%'); i != std::string_view::npos; i = s.find('%', i + 3)) {
    if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) {
      error = "invalid URL escape " + text::goQuote(s.substr(i, 3));
      return false;
    }
  }
  return true;
}

bool percentDecode(std::string_view s, bool plusIsBlank, std::string& out, std::string& error) {
  // On failure out keeps its old contents.
  if (!checkPercentEscapes(s, error)) return false;
  out.clear();
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      // "%2B" gives 2 << 4 | 11 = 43, a "+" that stays one even with plusIsBlank, since decoded
      // bytes are not scanned again.
      out.push_back(static_cast<char>(hexValue(s[i + 1]) << 4 | hexValue(s[i + 2])));
      i += 2;
    } else if (c == '+' && plusIsBlank) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return true;
}

}  // namespace lomvar::http
