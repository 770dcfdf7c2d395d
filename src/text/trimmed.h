// Text with the blanks around it cut off: spaces, tabs and a carriage return (a line of a file
// written on Windows), as the configuration file and the targets in it are read.
#pragma once

#include <cstddef>
#include <string_view>

namespace lomvar::text {

inline std::string_view trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace lomvar::text
