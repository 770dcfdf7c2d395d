/*
 * Turns the text of targets and days off into seconds per weekday and a set of dates, and looks up
 * what a target wants on a given date. parseTarget splits its text at commas and hands each part
 * to addPart, which reads the length with parseLength and the days with daysOf and adds to the
 * seconds already there. Complaints travel back as strings, and from the helpers an empty optional
 * means success. Arrays and bit sets count days from Monday as 0, so targetOn converts the
 * calendar's weekday number first.
 */
#include "report/targets.h"

#include <charconv>

#include "text/trimmed.h"

namespace lomvar::report {
namespace {

constexpr std::string_view kDayNames[] = {"monday", "tuesday",  "wednesday", "thursday",
                                          "friday", "saturday", "sunday"};

using text::trimmed;

// The day of the week that name means (monday or mon, ...), Monday 0; nothing for others.
std::optional<int> weekdayNamed(std::string_view name) {
  for (int d = 0; d < 7; ++d) {
    if (name == kDayNames[d] || name == kDayNames[d].substr(0, 3)) return d;
  }
  return std::nullopt;
}

// The days of the week that unit covers, as a bit set (Monday bit 0); 0 for "week", -1 for
// none: "day", "weekday", "weekend", "fri", "mon-thu".
int daysOf(std::string_view unit) {
  if (unit == "day") return 0x7f;
  if (unit == "weekday") return 0x1f;
  // Has to be compared before the split at the dash, which would take "weekend" and "day" for the
  // ends of a span and refuse them. Saturday and Sunday are bits 5 and 6, together 0x60.
  if (unit == "weekend" || unit == "weekend-day") return 0x60;
  if (unit == "week") return 0;
  const std::size_t dash = unit.find('-');
  const auto first = weekdayNamed(unit.substr(0, dash));
  // Without a dash the span is a single day: "fri" gives 4 for both ends and the bits 0x10, while
  // "mon-thu" gives 0 to 3 and the bits 0x0f.
  const auto last = dash == std::string_view::npos ? first : weekdayNamed(unit.substr(dash + 1));
  if (!first || !last || *last < *first) return -1;
  int bits = 0;
  for (int d = *first; d <= *last; ++d) bits |= 1 << d;
  return bits;
}

// Adds one part, "8h per weekday", to target; the complaint when it is not one.
std::optional<std::string> addPart(std::string_view part, Target& target) {
  const std::size_t per = part.find(" per ");
  if (per == std::string_view::npos) {
    return "\"" + std::string(part) + "\" is not like \"8h per weekday\" or \"40h per week\"";
  }
  const std::string_view length = trimmed(part.substr(0, per));
  const std::string_view unit = trimmed(part.substr(per + 5));
  const auto seconds = parseLength(length);
  if (!seconds) return "\"" + std::string(length) + "\" is not a length like 8h or 7h30m";
  const int days = daysOf(unit);
  if (days < 0) {
    return "\"" + std::string(unit) +
           "\" is not day, weekday, weekend, week, a day of the week (mon, tuesday) or a span "
           "of them (mon-thu)";
  }
  if (days == 0) {
    // A fifth on each of Monday to Friday; what does not divide goes to the first days.
    for (int d = 0; d < 5; ++d) target.perDay[d] += *seconds / 5 + (d < *seconds % 5 ? 1 : 0);
    return std::nullopt;
  }
  for (int d = 0; d < 7; ++d) {
    if ((days & (1 << d)) != 0) target.perDay[d] += *seconds;
  }
  return std::nullopt;
}

std::optional<Day> dateIn(std::string_view text) { return parseIsoDate(trimmed(text)); }

}  // namespace

std::optional<int64_t> parseLength(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t total = 0;
  while (!text.empty()) {
    int64_t n = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), n);
    // A number needs a unit after it, so "8h30" is refused when the digits reach the end. The
    // bound on n keeps n * factor far inside int64_t: 2^32 * 3600 is about 1.5e13.
    if (r.ec != std::errc{} || r.ptr == text.data() + text.size() || n < 0 ||
        n > int64_t{1} << 32) {
      return std::nullopt;
    }
    const char unit = *r.ptr;
    const int64_t factor = unit == 'h' ? 3600 : unit == 'm' ? 60 : unit == 's' ? 1 : 0;
    if (factor == 0) return std::nullopt;
    total += n * factor;
    text.remove_prefix(static_cast<std::size_t>(r.ptr - text.data()) + 1);
  }
  return total;
}

TargetRead parseTarget(std::string glob, std::string text) {
  Target target{std::move(glob), std::move(text), {}};
  // rest is a view of target.text, so target may be moved only after the loop; addPart changes
  // nothing but perDay.
  std::string_view rest = target.text;
  while (true) {
    const std::size_t comma = rest.find(',');
    // A trailing comma leaves an empty part, which addPart refuses for want of " per ".
    if (auto why = addPart(trimmed(rest.substr(0, comma)), target)) return {std::nullopt, *why};
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  for (int d = 0; d < 7; ++d) {
    // Checked on the sums, as parts that fit alone may not fit together: "20h per mon, 5h per day"
    // makes 25 hours on Monday. Exactly 24 hours passes.
    if (target.perDay[d] > 24 * 3600) {
      return {std::nullopt,
              "\"" + target.text + "\" wants more than 24 hours on a " + std::string(kDayNames[d])};
    }
  }
  return {std::move(target), ""};
}

std::optional<std::string> addDaysOff(std::string_view text, DaysOff& off) {
  const std::size_t dots = text.find("..");
  const auto first = dateIn(text.substr(0, dots));
  const auto last = dots == std::string_view::npos ? first : dateIn(text.substr(dots + 2));
  if (!first || !last) {
    return "\"" + std::string(trimmed(text)) +
           "\" is not a day like 2026-12-24 or a range like 2026-12-24..2026-12-31";
  }
  if (*last < *first) return "\"" + std::string(trimmed(text)) + "\" ends before it begins";
  // All checks come before the first insert, so refused text leaves off unchanged.
  if (*last - *first > 3660) return "\"" + std::string(trimmed(text)) + "\" is over ten years";
  for (Day d = *first; d <= *last; ++d) off.days.insert(d);
  return std::nullopt;
}

std::optional<std::string> addDaysOffLines(std::string_view text, DaysOff& off) {
  for (int64_t line = 1; !text.empty(); ++line) {
    const std::size_t lf = text.find('\n');
    std::string_view content = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    content = trimmed(content.substr(0, content.find('#')));
    if (content.empty()) continue;
    // Blank and comment lines are counted too, so the number is the one an editor shows. Days from
    // the lines before this one stay in off.
    if (auto why = addDaysOff(content, off)) return "line " + std::to_string(line) + ": " + *why;
  }
  return std::nullopt;
}

int64_t targetOn(const Target& target, Day day, const DaysOff& off) {
  if (off.days.count(day) != 0) return 0;
  // The shift takes Monday as 1 to index 0 and Sunday as 0 to index 6.
  return target.perDay[(weekdayOf(day) + 6) % 7];  // perDay begins on Monday
}

}  // namespace lomvar::report
