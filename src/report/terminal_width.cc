/*
 * Tries the sources in order of preference and returns the first width above zero.
 */
#include "report/terminal_width.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <cstring>

namespace lomvar::report {

std::size_t terminalWidth(const char* columns) {
  if (columns != nullptr) {
    std::size_t n = 0;
    const char* end = columns + std::strlen(columns);
    const auto r = std::from_chars(columns, end, n);
    // Requiring r.ptr == end refuses "80x", which would otherwise parse as 80; an overflowing
    // number sets r.ec.
    if (r.ec == std::errc{} && r.ptr == end && n > 0) return n;
  }
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return kDefaultWidth;
}

}  // namespace lomvar::report
