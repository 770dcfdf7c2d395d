// Wall-clock times in a time zone, as the client reads them: the zone it takes as local (the
// same rule as the service's: TZ when set, else /etc/localtime, else UTC), and a date and time of
// day turned into an instant, or refused when the clocks of that zone skip it or show it twice.
// A refusal names both readings (the time with the offset before the change and with the one
// after) whatever the size of the change, and says what the clocks do. Pure apart from reading
// TZ and the zone database; thread-safe.
#pragma once

#include <date/tz.h>

#include <cstdint>
#include <optional>
#include <string>

#include "time/instant.h"

namespace lomvar::event {

// The local zone: TZ names it when set (a leading ":" and a path under a zoneinfo directory are
// read as the zone's name); an empty TZ, "UTC", or a name the zone database does not know give
// UTC. Without TZ, the zone /etc/localtime names; UTC when there is none. Null only when the
// system has no zone database at all: then every time is UTC.
const date::time_zone* localZone();

// The name a message gives the zone: its IANA name, "UTC" for null.
std::string zoneName(const date::time_zone* zone);

// The UTC offset of zone (null: UTC) at unixSeconds, east of UTC.
int32_t offsetAt(const date::time_zone* zone, int64_t unixSeconds);

// The instant that the wall-clock time `wall` (seconds since 1970-01-01T00:00:00 of that zone's
// clocks) names, with its offset and the given nanoseconds. On success fills out and returns
// nothing; otherwise the refusal, such as
//   there is no 2026-03-29 02:30:00 in the local time zone (Europe/Berlin): the clocks go
//   forward from 02:00 to 03:00 that day; give the offset: 2026-03-29T02:30+01:00 (03:30 on the
//   clocks after the change) or 2026-03-29T02:30+02:00 (01:30 on the clocks before it)
//   2026-10-25 02:30:00 comes twice in the local time zone (Europe/Berlin): the clocks go back
//   from 03:00 to 02:00 that day; give the offset: 2026-10-25T02:30+02:00 (the first time) or
//   2026-10-25T02:30+01:00 (the second)
// The suggestions give the time as typed: with seconds when they are not zero, and `fraction`
// (".5", or "") after them.
std::optional<std::string> resolveWallTime(const date::time_zone* zone, int64_t wall, int32_t nanos,
                                           const std::string& fraction, Instant& out);

}  // namespace lomvar::event
