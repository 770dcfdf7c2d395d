/*
 * Turns a range's name, or the texts of --from and --to, into a first and a last day, both
 * inclusive, or into a complaint to show the user. resolveRange decides which way of asking was
 * used and refuses a mix; names go on to named, which tries the fixed words first and then a date,
 * an ISO week and a month. The label made on the way records how the range was asked for.
 */
#include "report/range.h"

#include <limits>

namespace lomvar::report {
namespace {

DateRange span(Day from, Day to, std::string_view label) {
  return DateRange{from, to, false, std::string(label)};
}

std::optional<DateRange> named(std::string_view name, Day today, WeekStart weekStart) {
  const Day week = weekStartOf(today, weekStart);
  const Day month = monthStartOf(today);
  const Day year = yearStartOf(today);
  if (name == "today") return span(today, today, name);
  if (name == "yesterday") return span(today - 1, today - 1, name);
  if (name == "this-week") return span(week, week + 6, name);
  if (name == "last-week") return span(week - 7, week - 1, name);
  if (name == "this-month") return span(month, nextMonthStart(month) - 1, name);
  // The day before a month's first lies in the month before, also across a year: from 2027-01-01
  // it is 2026-12-31, whose month starts on 2026-12-01.
  if (name == "last-month") return span(monthStartOf(month - 1), month - 1, name);
  // 366 days after 1 January is 1 January of the next year after a leap year and 2 January
  // otherwise, so yearStartOf finds the next year either way.
  if (name == "this-year") return span(year, yearStartOf(year + 366) - 1, name);
  if (name == "last-year") return span(yearStartOf(year - 1), year - 1, name);
  if (name == "all") return DateRange{0, 0, true, "all"};
  if (const auto d = parseIsoDate(name)) return span(*d, *d, name);
  // weekStart plays no part here: an ISO week keeps its own first day.
  if (const auto w = parseIsoWeek(name)) return span(*w, *w + 6, name);
  if (const auto m = parseMonth(name)) return span(*m, nextMonthStart(*m) - 1, name);
  return std::nullopt;
}

}  // namespace

RangeResult resolveRange(std::string_view name, std::string_view from, std::string_view to,
                         Day today, WeekStart weekStart) {
  if (from.empty() && to.empty()) {
    if (name.empty()) name = "this-week";
    if (auto r = named(name, today, weekStart)) return {std::move(r), ""};
    return {std::nullopt, "unknown range \"" + std::string(name) +
                              "\": expected today, yesterday, this-week, last-week, this-month, "
                              "last-month, this-year, last-year, all, 2026-W51, 2026-12 or "
                              "2026-12-19"};
  }
  if (!name.empty()) return {std::nullopt, "give a range or --from/--to, not both"};
  const auto f = parseIsoDate(from), t = parseIsoDate(to);
  // An absent end and an unreadable one both leave the optional empty; only the text tells them
  // apart.
  if (!from.empty() && !f) {
    return {std::nullopt, "--from \"" + std::string(from) + "\" is not a date like 2026-12-19"};
  }
  if (!to.empty() && !t) {
    return {std::nullopt, "--to \"" + std::string(to) + "\" is not a date like 2026-12-19"};
  }
  if (from.empty()) {
    // The smallest Day lets holds() work without a special case for the open start.
    DateRange r = span(std::numeric_limits<Day>::min(), *t, "the first event to " + isoDate(*t));
    r.fromFirst = true;
    return {std::move(r), ""};
  }
  if (to.empty()) {
    // --from today is allowed and gives a range of one day.
    if (today < *f) {
      return {std::nullopt, "--from " + std::string(from) + " is after today (" + isoDate(today) +
                                "): give --to as well"};
    }
    return {span(*f, today, std::string(from) + " to today"), ""};
  }
  if (*t < *f)
    return {std::nullopt, "--to " + std::string(to) + " is before --from " + std::string(from)};
  return {span(*f, *t, std::string(from) + " to " + std::string(to)), ""};
}

}  // namespace lomvar::report
