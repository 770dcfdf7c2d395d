// Calendar days as the report tool counts them: a day is a count of days since 1970-01-01, the
// calendar date of an instant in the offset it was written with (the day key's date) or in a
// named IANA zone. Dates are read and written as ISO 8601 ("2026-12-19", "2026-W51", "2026-12").
// Pure functions over Hinnant's date library; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <date/tz.h>

#include "time/instant.h"
#include "time/rfc3339.h"

namespace lomvar::report {

using Day = int64_t;  // days since 1970-01-01

enum class WeekStart { monday, sunday };

// The calendar date of t in its own offset is lomvar::dayOf (time/rfc3339.h), shared with the
// service's day keys.
// The calendar date of t in zone.
Day dayIn(const Instant& t, const date::time_zone& zone);
// The first moment of day in zone, as seconds since the epoch (a midnight that a clock change
// skips gives the first moment that exists).
int64_t startOfDayIn(Day day, const date::time_zone& zone);

// The date of a service's day key "dd.mm.yy", the year read as 20yy; nothing for other text.
std::optional<Day> dayFromKey(std::string_view key);

// "2026-12-19".
std::string isoDate(Day day);
// Reads "YYYY-MM-DD" exactly (a real date); nothing else.
std::optional<Day> parseIsoDate(std::string_view text);

// The first day of the week that holds day.
Day weekStartOf(Day day, WeekStart start);
// The day of the week of day: 0 Sunday to 6 Saturday.
int weekdayOf(Day day);
// The first day of the month that holds day, and of the year.
Day monthStartOf(Day day);
Day yearStartOf(Day day);
// The first day of the month after the one that holds day.
Day nextMonthStart(Day day);
// "2026-W51" of the ISO week that holds day; "2026-12" of its month.
std::string isoWeekName(Day day);
std::string monthName(Day day);
// Monday of ISO week "2026-W51" (week 53 only in years that have it).
std::optional<Day> parseIsoWeek(std::string_view text);
// The first day of month "2026-12".
std::optional<Day> parseMonth(std::string_view text);

}  // namespace lomvar::report
