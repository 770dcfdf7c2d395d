// The written forms of seconds in reports: "7:05" (h:mm), "7:05:09" (h:mm:ss) and "7.08" (decimal
// hours, two places). h:mm and hours are made from the same value, the seconds rounded to the
// whole minute (halves away from zero), so that they always agree: 1,253 s is 0:21 and 0.35, and
// hours is that many minutes in hundredths of an hour (halves away from zero). h:mm:ss is exact.
// Negative values get a leading "-", unless they show as zero. Pure; thread-safe.
#pragma once

#include <cstdint>
#include <string>

namespace lomvar::report {

std::string hoursMinutes(int64_t seconds);
// h:mm with its sign, for a difference: "+2:00", "-1:30", "0:00".
std::string signedHoursMinutes(int64_t seconds);
// A step of rounding as it is written: "15m", "1h", "90s".
std::string stepName(int64_t seconds);
std::string hoursMinutesSeconds(int64_t seconds);
std::string decimalHours(int64_t seconds);
void appendDecimalHours(std::string& out, int64_t seconds);

}  // namespace lomvar::report
