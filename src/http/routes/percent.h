// Percent-decoding of URL paths and form components. Every "%" must be followed by two hex
// digits; the error otherwise reads `invalid URL escape "%zz"` (the "%" and at most two more
// bytes, quoted as by %q). Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace lomvar::http {

// Decodes s into out. plusIsBlank: "+" stands for a blank, as in form components; in a path it
// stays "+". Returns false with error set on a malformed escape.
bool percentDecode(std::string_view s, bool plusIsBlank, std::string& out, std::string& error);

// Whether every "%" in s is followed by two hex digits; false with the error set otherwise. It
// allocates nothing unless it fails.
bool checkPercentEscapes(std::string_view s, std::string& error);

}  // namespace lomvar::http
