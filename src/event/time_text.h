// TIME as people type it, read into the instant the client sends: "-20m", "20 minutes ago",
// "12:30", "9", "9h", "yesterday 18:00", "2026-12-18 09:00", "2026-12-18T09:00+01:00", "now".
// Whatever the form, the result is sent as RFC 3339 with seconds and an offset; a fraction of a
// second is sent when it was typed. A text that fits no form, that names no real date, or that
// could be read two ways is refused with a reason, before anything is sent:
//   - a time of day without a day that is later than now could be today's (still to come) or
//     yesterday's: refused, naming both;
//   - a local time that the clocks skip or show twice: refused with both readings
//     (local_time.h).
// Reading is linear in the text, which is refused at once when longer than kMaxTimeBytes. Pure;
// thread-safe.
#pragma once

#include <date/tz.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "time/instant.h"

namespace lomvar::event {

inline constexpr std::size_t kMaxTimeBytes = 256;

// What a time is read against: the client's clock, read once, and the local zone (null: UTC).
struct TimeContext {
  Instant now;
  const date::time_zone* zone = nullptr;
};

// t as RFC 3339 with seconds, and with its fraction of a second when it has one: the time text
// that is sent and queued.
std::string timeText(const Instant& t);

struct TypedTime {
  Instant instant;
  std::string text;  // the RFC 3339 text to send: timeText(instant)
};

// Reads typed. On success fills out and returns nothing; otherwise the reason, such as
//   cannot read the time "tomorrow": give it as -20m, "20 minutes ago", 12:30, ...
//   cannot read the time "2026-02-29 12:00": there is no such date
std::optional<std::string> readTime(std::string_view typed, const TimeContext& context,
                                    TypedTime& out);

}  // namespace lomvar::event
