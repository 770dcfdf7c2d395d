// The written forms of seconds in reports: "7:05" (h:mm), "7:05:09" (h:mm:ss) and "7.08" (decimal
// hours, two places, halves away from zero). Negative values get a leading "-". Pure; thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace lomvar::report {

std::string hoursMinutes(int64_t seconds);
std::string hoursMinutesSeconds(int64_t seconds);
std::string decimalHours(int64_t seconds);
void appendDecimalHours(std::string& out, int64_t seconds);

}  // namespace lomvar::report
