// The day (or days) an interval's seconds count on. By default the service's rule: all of it on
// the day its start falls on, in the offset its time was written with. --tz counts days in a
// named zone instead; --split-days cuts an interval at each midnight so that no day holds more
// than 24 hours (the seconds of the pieces add up to the interval's). Pure; thread-safe.
#pragma once

#include <cstdint>
#include <functional>

#include <date/tz.h>

#include "report/calendar.h"
#include "report/interval.h"

namespace lomvar::report {

struct DayRule {
  const date::time_zone* zone = nullptr;  // null: the start's written offset
  bool splitDays = false;

  bool isServiceRule() const { return zone == nullptr && !splitDays; }
};

// The day that the instant t falls on under rule.
Day creditDay(const Instant& t, const DayRule& rule);

// Hands (day, seconds) for each day that interval counts on, in order. A negative or zero
// interval stays whole on its start's day, as does every interval without splitDays.
void creditInterval(const Interval& interval, const DayRule& rule,
                    const std::function<void(Day, int64_t)>& onDay);

}  // namespace lomvar::report
