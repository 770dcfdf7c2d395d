#include "report/crediting.h"

#include <algorithm>

namespace lomvar::report {

Day creditDay(const Instant& t, const DayRule& rule) {
  return rule.zone != nullptr ? dayIn(t, *rule.zone) : dayOf(t);
}

void creditInterval(const Interval& interval, const DayRule& rule,
                    const std::function<void(Day, int64_t)>& onDay) {
  Day day = creditDay(interval.start, rule);
  if (!rule.splitDays || interval.seconds <= 0) {
    onDay(day, interval.seconds);
    return;
  }
  // Whole seconds from the start to each midnight after it; the last piece takes what is left,
  // so that the pieces add up to the credited seconds exactly.
  int64_t cursor = interval.start.unixSeconds;
  int64_t left = interval.seconds;
  while (left > 0) {
    const int64_t midnight = rule.zone != nullptr
                                 ? startOfDayIn(day + 1, *rule.zone)
                                 : (day + 1) * 86400 - interval.start.offsetSeconds;
    const int64_t piece = std::min(left, std::max<int64_t>(midnight - cursor, 0));
    if (piece > 0) onDay(day, piece);
    left -= piece;
    cursor = midnight;
    ++day;
  }
}

}  // namespace lomvar::report
