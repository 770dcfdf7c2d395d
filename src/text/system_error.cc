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

}  // namespace lomvar::text
