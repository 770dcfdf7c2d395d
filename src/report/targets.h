// Targets: how much time the tags that a glob matches should get, per day of the week or per
// week, as the configuration file's [targets] says ("work:*" = "8h per weekday"); and the days off
// ([days-off]: dates, ranges of them and a file of them), on which no target counts. A target per
// week counts a fifth on each of Monday to Friday, so that a day off or a day outside the range
// takes its fifth away. Pure; thread-safe.
//
//   "8h per weekday"             Monday to Friday, 8 hours each
//   "6h per day"                 every day of the week
//   "40h per week"               8 hours on each of Monday to Friday
//   "8h per mon-thu, 4h per fri" parts joined by commas add up
//   "7h30m per weekday"          lengths in h, m and s
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "report/calendar.h"

namespace lomvar::report {

struct Target {
  std::string glob;                 // matches a tag or a tag above it (tag_levels.h)
  std::string text;                 // as written: "8h per weekday"
  std::array<int64_t, 7> perDay{};  // seconds on each day of the week, Monday first
};

// The target that text describes for glob; the complaint instead ("\"8 h\" is not a length ...").
struct TargetRead {
  std::optional<Target> target;
  std::string error;
};
TargetRead parseTarget(std::string glob, std::string text);

// A length like "8h", "7h30m", "450m", "90s" in seconds; nothing for anything else.
std::optional<int64_t> parseLength(std::string_view text);

struct DaysOff {
  std::set<Day> days;
};

// Adds the day or the range of days ("2026-12-24", "2026-12-24..2026-12-31") that text names;
// the complaint when it names none.
std::optional<std::string> addDaysOff(std::string_view text, DaysOff& off);
// Adds each line of a days-off file: a date or a range, a "#" and what follows it left out,
// blank lines skipped; the complaint names the first line that is neither ("line 3: ...").
std::optional<std::string> addDaysOffLines(std::string_view text, DaysOff& off);

// The seconds target wants on day: none on a day off.
int64_t targetOn(const Target& target, Day day, const DaysOff& off);

}  // namespace lomvar::report
