/*
 * Escapes straight into the string's own storage: grow to the worst case, write, trim to the end.
 */
#include "text/json_string.h"

namespace lomvar::text {

void appendJsonString(std::string& out, std::string_view s) {
  const std::size_t start = out.size();
  out.resize(start + maxJsonStringBytes(s));
  const char* end = writeJsonString(out.data() + start, s);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace lomvar::text
