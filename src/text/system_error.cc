#include "text/system_error.h"

#include <string.h>

#include <cctype>

namespace lomvar::text {

std::string systemErrorText(int errorNumber) {
  char buf[256];
  // The GNU strerror_r returns a pointer to the text, which may or may not be buf.
  std::string text = strerror_r(errorNumber, buf, sizeof buf);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string pathErrorText(std::string_view operation, std::string_view path, int errorNumber) {
  std::string text(operation);
  text += ' ';
  text += path;
  text += ": ";
  text += systemErrorText(errorNumber);
  return text;
}

}  // namespace lomvar::text
