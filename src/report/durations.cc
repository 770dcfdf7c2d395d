/*
 * Writes signed seconds as text by splitting off the sign, working on the unsigned magnitude and
 * putting the sign back last. Rounding is therefore the same on both sides of zero.
 */
#include "report/durations.h"

#include <fmt/format.h>

namespace lomvar::report {
namespace {

// The magnitude of seconds, safe for the smallest 64-bit value.
uint64_t magnitude(int64_t seconds) {
  // Negating after the cast wraps in unsigned arithmetic, so INT64_MIN gives 2^63 where -seconds
  // would overflow.
  return seconds < 0 ? 0 - static_cast<uint64_t>(seconds) : static_cast<uint64_t>(seconds);
}

// The magnitude in whole minutes, halves away from zero.
uint64_t roundedMinutes(int64_t seconds) { return (magnitude(seconds) + 30) / 60; }

}  // namespace

std::string hoursMinutes(int64_t seconds) {
  const uint64_t m = roundedMinutes(seconds);
  // The sign depends on the rounded minutes: -20 s is "0:00", while -30 s is "-0:01".
  return fmt::format("{}{}:{:02}", seconds < 0 && m != 0 ? "-" : "", m / 60, m % 60);
}

std::string signedHoursMinutes(int64_t seconds) {
  const std::string s = hoursMinutes(seconds);
  // A minus is already in s; the plus is held back when a small gain such as 20 s rounds to
  // "0:00".
  return seconds > 0 && s != "0:00" ? "+" + s : s;
}

std::string stepName(int64_t seconds) {
  // The largest unit that divides evenly wins: 5400 is "90m", not a fraction of an hour, and 90 is
  // "90s".
  if (seconds % 3600 == 0) return std::to_string(seconds / 3600) + "h";
  if (seconds % 60 == 0) return std::to_string(seconds / 60) + "m";
  return std::to_string(seconds) + "s";
}

std::string hoursMinutesSeconds(int64_t seconds) {
  const uint64_t m = magnitude(seconds);
  return fmt::format("{}{}:{:02}:{:02}", seconds < 0 ? "-" : "", m / 3600, m / 60 % 60, m % 60);
}

void appendDecimalHours(std::string& out, int64_t seconds) {
  // Adding 30 before dividing by 60 rounds halves up: 1253 s is 21 minutes, and (2100 + 30) / 60
  // is 35, written 0.35.
  const unsigned __int128 hundredths =
      (static_cast<unsigned __int128>(roundedMinutes(seconds)) * 100 + 30) / 60;
  if (seconds < 0 && hundredths != 0) out.push_back('-');
  fmt::format_to(std::back_inserter(out), "{}.{:02}", static_cast<uint64_t>(hundredths / 100),
                 static_cast<unsigned>(hundredths % 100));
}

std::string decimalHours(int64_t seconds) {
  std::string out;
  appendDecimalHours(out, seconds);
  return out;
}

}  // namespace lomvar::report
