/*
 * Converts between day counts, instants and ISO text. Parsing goes through digitsAt() after a
 * check of length and separators, so that signs, blanks or trailing text give nothing instead of a
 * partial date. The arithmetic is left to the date library, with sysDays() as the way in and
 * time_since_epoch().count() as the way back to a Day.
 */
#include "report/calendar.h"

#include <date/iso_week.h>

namespace lomvar::report {
namespace {

date::sys_days sysDays(Day day) { return date::sys_days{date::days{day}}; }

// Reads exactly digits decimal digits at text[pos].
std::optional<int> digitsAt(std::string_view text, std::size_t pos, std::size_t digits) {
  // Keeps the loop inside text. The callers ask for 2 or 4 digits, so value cannot overflow.
  if (pos + digits > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

Day dayIn(const Instant& t, const date::time_zone& zone) {
  const auto local = zone.to_local(date::sys_seconds{std::chrono::seconds{t.unixSeconds}});
  // floor, not a truncating cast: an instant before 1970 has to fall to the earlier day.
  // 2026-12-18T23:30Z in Asia/Kolkata is 05:00 on the 19th, so the 19th is returned.
  return date::floor<date::days>(local).time_since_epoch().count();
}

int64_t startOfDayIn(Day day, const date::time_zone& zone) {
  const date::local_seconds midnight{date::local_days{date::days{day}}};
  const auto info = zone.get_info(midnight);
  // When a clock change skips midnight, second.begin is the moment of the change. When midnight
  // occurs twice, first holds the earlier offset, so the earlier of the two is taken.
  if (info.result == date::local_info::nonexistent) {
    return info.second.begin.time_since_epoch().count();
  }
  return (midnight - info.first.offset).time_since_epoch().count();
}

std::optional<Day> dayFromKey(std::string_view key) {
  // The size test also keeps the substr() calls in range; whether the parts are digits and a real
  // date is left to parseIsoDate(). "19.12.26" becomes "2026-12-19".
  if (key.size() != 8 || key[2] != '.' || key[5] != '.') return std::nullopt;
  const std::string iso = "20" + std::string(key.substr(6, 2)) + "-" +
                          std::string(key.substr(3, 2)) + "-" + std::string(key.substr(0, 2));
  return parseIsoDate(iso);
}

std::string isoDate(Day day) { return date::format("%F", sysDays(day)); }

std::optional<Day> parseIsoDate(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  const auto y = digitsAt(text, 0, 4), m = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
  if (!y || !m || !d) return std::nullopt;
  const date::year_month_day ymd{date::year{*y}, date::month(static_cast<unsigned>(*m)),
                                 date::day(static_cast<unsigned>(*d))};
  // Refuses well-formed text that names no date, such as 2026-02-30.
  if (!ymd.ok()) return std::nullopt;
  return date::sys_days{ymd}.time_since_epoch().count();
}

int weekdayOf(Day day) { return static_cast<int>(date::weekday{sysDays(day)}.c_encoding()); }

Day weekStartOf(Day day, WeekStart start) {
  const date::weekday first = start == WeekStart::monday ? date::Monday : date::Sunday;
  const date::sys_days d = sysDays(day);
  // Subtracting weekdays gives 0 to 6, so the result never lies after day. For Saturday 2026-12-19
  // a Monday start goes back 5 days to the 14th, a Sunday start 6 days to the 13th.
  return (d - (date::weekday{d} - first)).time_since_epoch().count();
}

Day monthStartOf(Day day) {
  const date::year_month_day ymd{sysDays(day)};
  return date::sys_days{ymd.year() / ymd.month() / 1}.time_since_epoch().count();
}

Day yearStartOf(Day day) {
  const date::year_month_day ymd{sysDays(day)};
  return date::sys_days{ymd.year() / 1 / 1}.time_since_epoch().count();
}

Day nextMonthStart(Day day) {
  const date::year_month_day ymd{sysDays(day)};
  // Adding to a year_month carries December into January of the next year.
  const date::year_month next = ymd.year() / ymd.month() + date::months{1};
  return date::sys_days{next / 1}.time_since_epoch().count();
}

std::string isoWeekName(Day day) {
  // The ISO year can differ from the calendar year: 2027-01-01 is a Friday and gives "2026-W53".
  const iso_week::year_weeknum_weekday w{sysDays(day)};
  std::string out = std::to_string(static_cast<int>(w.year()));
  out += "-W";
  const unsigned n = static_cast<unsigned>(w.weeknum());
  if (n < 10) out += '0';
  out += std::to_string(n);
  return out;
}

std::string monthName(Day day) { return date::format("%Y-%m", sysDays(day)); }

std::optional<Day> parseIsoWeek(std::string_view text) {
  if (text.size() != 8 || text[4] != '-' || text[5] != 'W') return std::nullopt;
  const auto y = digitsAt(text, 0, 4), w = digitsAt(text, 6, 2);
  if (!y || !w || *w < 1) return std::nullopt;
  const auto week =
      iso_week::year{*y} / iso_week::weeknum(static_cast<unsigned>(*w)) / iso_week::mon;
  // Refuses week 53 in a year of 52 weeks, such as 2025-W53.
  if (!week.ok()) return std::nullopt;
  return date::sys_days{week}.time_since_epoch().count();
}

std::optional<Day> parseMonth(std::string_view text) {
  if (text.size() != 7 || text[4] != '-') return std::nullopt;
  const auto y = digitsAt(text, 0, 4), m = digitsAt(text, 5, 2);
  // The month is checked here because the conversion below does not verify it.
  if (!y || !m || *m < 1 || *m > 12) return std::nullopt;
  return date::sys_days{date::year{*y} / date::month(static_cast<unsigned>(*m)) / 1}
      .time_since_epoch()
      .count();
}

}  // namespace lomvar::report
