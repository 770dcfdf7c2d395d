/*
 * Picks the zone that wall-clock times are read in and converts between that zone's clocks and
 * instants, with the date library's zone database doing the lookups. A null zone stands for UTC
 * throughout, so each function that takes one handles null before using it. Wall times are plain
 * second counts, as if the zone's clocks ran on UTC; subtracting an offset gives the instant and
 * adding one gives the clocks back. The text helpers exist for the refusals, which show the same
 * wall time under both offsets.
 */
#include "event/local_time.h"

#include <cstdlib>
#include <string_view>

#include "time/civil.h"

namespace lomvar::event {
namespace {

// locate_zone throws for a name it does not know and when the database cannot be loaded; both
// become null here, so callers can fall back.
const date::time_zone* zoneNamed(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

const date::time_zone* utc() {
  static const date::time_zone* zone = zoneNamed("UTC");
  return zone;
}

const date::time_zone* findLocalZone() {
  const char* tz = std::getenv("TZ");
  // An unset TZ and an empty one differ: unset asks the system for its zone, while empty goes on
  // below and ends as UTC.
  if (tz == nullptr) {
    try {
      return date::current_zone();
    } catch (const std::exception&) {
      return utc();
    }
  }
  std::string_view name(tz);
  if (!name.empty() && name.front() == ':') name.remove_prefix(1);
  // Turns ":/usr/share/zoneinfo/Europe/Berlin" into "Europe/Berlin", the form the database knows.
  // A name shorter than the directory just fails to match, since substr stops at the end.
  for (std::string_view dir :
       {"/usr/share/zoneinfo/", "/usr/share/lib/zoneinfo/", "/usr/lib/locale/TZ/"}) {
    if (name.substr(0, dir.size()) == dir) name.remove_prefix(dir.size());
  }
  if (name.empty() || name == "UTC") return utc();
  const date::time_zone* zone = zoneNamed(name);
  return zone != nullptr ? zone : utc();
}

// The wall time's clock: hh:mm, then :ss when withSeconds or when the seconds are not zero.
std::string clockText(int64_t wall, bool withSeconds = false) {
  const CivilTime c = civilTime(wall);
  std::string out;
  appendZeroPadded(out, c.hour, 2);
  out.push_back(':');
  appendZeroPadded(out, c.minute, 2);
  if (withSeconds || c.second != 0) {
    out.push_back(':');
    appendZeroPadded(out, c.second, 2);
  }
  return out;
}

// YYYY-MM-DD
std::string dateText(int64_t wall) {
  const CivilTime c = civilTime(wall);
  std::string out;
  appendZeroPadded(out, c.year, 4);
  out.push_back('-');
  appendZeroPadded(out, c.month, 2);
  out.push_back('-');
  appendZeroPadded(out, c.day, 2);
  return out;
}

// YYYY-MM-DD hh:mm:ss
std::string wallText(int64_t wall) { return dateText(wall) + " " + clockText(wall, true); }

std::string offsetText(int64_t offsetSeconds) {
  int64_t minutes = offsetSeconds / 60;
  // The sign is taken before the division into hours and minutes, so both parts are positive:
  // -5400 seconds is -90 minutes and gives "-01:30".
  std::string out(minutes < 0 ? "-" : "+");
  if (minutes < 0) minutes = -minutes;
  appendZeroPadded(out, minutes / 60, 2);
  out.push_back(':');
  appendZeroPadded(out, minutes % 60, 2);
  return out;
}

// The wall time as typed with an offset: 2026-10-25T02:30+02:00 (seconds when not zero, and the
// fraction after them).
std::string withOffset(int64_t wall, const std::string& fraction, int64_t offsetSeconds) {
  // A fraction needs seconds in front of it, so its presence forces them: "02:00:00.5", not
  // "02:00.5".
  return dateText(wall) + "T" + clockText(wall, !fraction.empty()) + fraction +
         offsetText(offsetSeconds);
}

}  // namespace

const date::time_zone* localZone() {
  // Looked up once per process; a later change of TZ has no effect.
  static const date::time_zone* zone = findLocalZone();
  return zone;
}

std::string zoneName(const date::time_zone* zone) {
  return zone == nullptr ? "UTC" : std::string(zone->name());
}

int32_t offsetAt(const date::time_zone* zone, int64_t unixSeconds) {
  if (zone == nullptr) return 0;
  const auto info = zone->get_info(date::sys_seconds{std::chrono::seconds{unixSeconds}});
  return static_cast<int32_t>(info.offset.count());
}

std::optional<std::string> resolveWallTime(const date::time_zone* zone, int64_t wall, int32_t nanos,
                                           const std::string& fraction, Instant& out) {
  out = Instant{};
  out.nanos = nanos;
  if (zone == nullptr) {
    out.unixSeconds = wall;
    return std::nullopt;
  }
  const date::local_info info = zone->get_info(date::local_seconds{std::chrono::seconds{wall}});
  if (info.result == date::local_info::unique) {
    out.offsetSeconds = static_cast<int32_t>(info.first.offset.count());
    // Local time is UTC plus the offset, so the offset is subtracted: 09:00 at +01:00 is 08:00
    // UTC.
    out.unixSeconds = wall - out.offsetSeconds;
    out.local = true;
    return std::nullopt;
  }
  // The change happens at the beginning of the second period; the clocks show the first
  // period's offset up to it and the second's from it on.
  const int64_t change = info.second.begin.time_since_epoch().count();
  const int64_t before = info.first.offset.count();
  const int64_t after = info.second.offset.count();
  const std::string where = " in the local time zone (" + zoneName(zone) + ")";
  // In Berlin's spring the change is at 01:00 UTC; adding 1 hour and then 2 gives "02:00 to
  // 03:00".
  const std::string clocks = clockText(change + before) + " to " + clockText(change + after);
  if (info.result == date::local_info::nonexistent) {
    // Each reading is turned into an instant with one offset and shown with the other. For 02:30
    // in Berlin, +01:00 means 01:30 UTC, which is 03:30 after the change; +02:00 means 00:30 UTC,
    // which is 01:30 before it.
    return "there is no " + wallText(wall) + where + ": the clocks go forward from " + clocks +
           " that day; give the offset: " + withOffset(wall, fraction, before) + " (" +
           clockText(wall - before + after) + " on the clocks after the change) or " +
           withOffset(wall, fraction, after) + " (" + clockText(wall - after + before) +
           " on the clocks before it)";
  }
  // The period before the change comes first in time, so its offset names the first of the two.
  return wallText(wall) + " comes twice" + where + ": the clocks go back from " + clocks +
         " that day; give the offset: " + withOffset(wall, fraction, before) +
         " (the first time) or " + withOffset(wall, fraction, after) + " (the second)";
}

}  // namespace lomvar::event
