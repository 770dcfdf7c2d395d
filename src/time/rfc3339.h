// RFC 3339 time text, written and read as the event log, the intake's "time" field and the log
// lines use it, and the day key that the state table files seconds under. Pure functions;
// thread-safe.
//
// Written: "2022-01-05T14:03:07+01:00", whole seconds (the fraction is cut, not rounded), "Z" for a
// zero offset. Read: four-digit year, "-", two-digit month, "-", two-digit day, "T", one- or
// two-digit hour, ":", two-digit minute, ":", two-digit second, an optional fraction ("." or ","
// and digits, kept to the nanosecond), then "Z" or a sign, two digits, ":" and two digits; nothing
// before or after. Ranges are checked (Gregorian leap years, no leap second).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "time/instant.h"

namespace lomvar {

// Parses text. On success fills out and returns true: "Z" gives UTC; an offset equal to the local
// zone's offset at that moment gives a local instant; any other offset is kept as written. No
// monotonic reading. On failure returns false and sets error to a text that quotes the input and
// names the part that failed, such as
//   parsing time "2022-13-01T10:00:00Z": month out of range
//   parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot parse "x" as "2006"
bool parseRfc3339(std::string_view text, Instant& out, std::string& error);

// The written form of t in its own offset.
std::string formatRfc3339(const Instant& t);
void appendRfc3339(std::string& out, const Instant& t);

// The calendar date of t in its own offset, as days since 1970-01-01: the day that an interval
// starting at t is credited on, and the date its day key names. The one place that works it out.
int64_t dayOf(const Instant& t);

// The day key of t: its calendar date in its own offset as "dd.mm.yy" (05.01.22).
std::string dayKey(const Instant& t);

// Day keys for callers that ask about the same few days over and over: the key of the last
// calendar day asked for is kept. Not thread-safe.
class DayKeyCache {
 public:
  const std::string& of(const Instant& t);

 private:
  bool valid_ = false;
  int64_t day_ = 0;  // days since 1970-01-01 in t's own offset
  std::string key_;
};

}  // namespace lomvar
