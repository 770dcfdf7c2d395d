// Display width of text in a terminal, so that table columns stay aligned with tags in any
// script: wide (CJK) characters count two, combining marks none, by the C library's wcwidth in a
// UTF-8 locale; a byte that is not valid UTF-8, or a control character, counts one (it is shown
// as U+FFFD). Thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lomvar::report {

std::size_t displayWidth(std::string_view text);

// text made printable for a terminal: invalid UTF-8 and control characters as U+FFFD.
std::string printable(std::string_view text);

// text padded with blanks to width columns, on the right (left-aligned) or on the left.
std::string padRight(std::string_view text, std::size_t width);
std::string padLeft(std::string_view text, std::size_t width);

}  // namespace lomvar::report
