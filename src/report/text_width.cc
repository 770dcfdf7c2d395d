/*
 * Measures and cleans text one UTF-8 sequence at a time. Both displayWidth and printable go
 * through eachCharacter, so what one counts as a single column is what the other replaces with
 * U+FFFD. The padding functions measure with displayWidth and add blanks, but copy the text
 * unchanged.
 */
#include "report/text_width.h"

#include <locale.h>
#include <wchar.h>

#include "text/utf8.h"

namespace lomvar::report {
namespace {

// The UTF-8 locale that wcwidth answers in; made once, never freed.
locale_t utf8Locale() {
  static const locale_t locale = [] {
    locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l != static_cast<locale_t>(0)
               ? l
               : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return locale;
}

// Calls f(width, bytes) for each character of text: width -1 for one to be replaced.
template <class F>
void eachCharacter(std::string_view text, F&& f) {
  // uselocale switches the calling thread alone; the previous locale is put back after the loop,
  // so f runs under the UTF-8 one.
  const locale_t previous = ::uselocale(utf8Locale());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = text::utf8SequenceLength(text, i);
    if (len == 0) {
      // Advancing by one byte resumes decoding at the very next byte.
      f(-1, text.substr(i, 1));
      ++i;
      continue;
    }
    const wchar_t c = static_cast<wchar_t>(text::utf8Decode(text, i, len));
    const int w = ::wcwidth(c);
    f(w, text.substr(i, len));
    i += len;
  }
  ::uselocale(previous);
}

}  // namespace

std::size_t displayWidth(std::string_view text) {
  std::size_t width = 0;
  eachCharacter(text,
                [&](int w, std::string_view) { width += w < 0 ? 1 : static_cast<std::size_t>(w); });
  return width;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  eachCharacter(text, [&](int w, std::string_view bytes) {
    if (w < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out += bytes;
    }
  });
  return out;
}

std::string padRight(std::string_view text, std::size_t width) {
  std::string out(text);
  const std::size_t w = displayWidth(text);
  // The test keeps the unsigned subtraction from wrapping; text already wide enough is returned
  // whole, not cut.
  if (w < width) out.append(width - w, ' ');
  return out;
}

std::string padLeft(std::string_view text, std::size_t width) {
  const std::size_t w = displayWidth(text);
  std::string out(w < width ? width - w : 0, ' ');
  out += text;
  return out;
}

}  // namespace lomvar::report
