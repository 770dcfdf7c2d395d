// The content type a response gets from the first bytes of its body, since handlers set no
// headers: HTML for a body that begins (after leading blanks) with a common HTML tag such as
// "<h1>", "text/plain; charset=utf-8" for any other non-empty text, none for an empty body.
// Pure; thread-safe.
#pragma once

#include <string_view>

namespace lomvar::http {

inline constexpr std::string_view kHtmlType = "text/html; charset=utf-8";
inline constexpr std::string_view kTextType = "text/plain; charset=utf-8";

// The Content-Type for body; empty for an empty body. Looks at the first 512 bytes at most.
std::string_view sniffContentType(std::string_view body);

}  // namespace lomvar::http
