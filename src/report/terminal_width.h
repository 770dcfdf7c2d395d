// How many columns the report's terminal has: $COLUMNS when it is a positive number, else the
// width of the terminal on standard output, else 100. Thread-safe.
#pragma once

#include <cstddef>

namespace lomvar::report {

inline constexpr std::size_t kDefaultWidth = 100;

// columns is the value of COLUMNS (null: unset).
std::size_t terminalWidth(const char* columns);

}  // namespace lomvar::report
