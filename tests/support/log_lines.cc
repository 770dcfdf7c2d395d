/*
 * Cuts the 20-character date prefix off a log line, checking two of its separators.
 */
#include "support/log_lines.h"

#include <gtest/gtest.h>

namespace lomvar::testing {

std::string withoutDate(const std::string& line) {
  EXPECT_GT(line.size(), 20u);
  EXPECT_EQ(line[4], '/');
  EXPECT_EQ(line[19], ' ');
  return line.size() > 20 ? line.substr(20) : line;
}

}  // namespace lomvar::testing
