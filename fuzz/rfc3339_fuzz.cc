// Fuzz target: the RFC 3339 time parser, as the replay and the intake's "time" field meet it.
// An independent reading of the accepted grammar decides whether a text must parse and which
// instant it names; a parsed time must write back to the same instant in the same offset, its
// written form must be the input without fraction (hour padded, zero offset as "Z"), and its day
// key must be the date as written. A refusal must quote the input without raw control bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "time/instant.h"
#include "time/rfc3339.h"
#include "time/zone.h"

namespace {

using lomvar::Instant;
using lomvar::fuzz::printable;

// What a text that fits the grammar says, read without the product's code.
struct Written {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int32_t nanos = 0;
  bool utc = false;
  int sign = 1, offsetHours = 0, offsetMinutes = 0;
};

bool digitAt(std::string_view s, std::size_t i) {
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

int number(std::string_view s, std::size_t i, std::size_t n) {
  int v = 0;
  for (std::size_t k = 0; k < n; ++k) v = v * 10 + (s[i + k] - '0');
  return v;
}

// The shape alone: YYYY-MM-DDTh[h]:mm:ss[(.|,)d+](Z|(+|-)hh:mm), nothing else.
bool readShape(std::string_view s, Written& w) {
  std::size_t i = 0;
  auto digits = [&](std::size_t n, int& out) {
    for (std::size_t k = 0; k < n; ++k) {
      if (!digitAt(s, i + k)) return false;
    }
    out = number(s, i, n);
    i += n;
    return true;
  };
  auto lit = [&](char c) {
    if (i >= s.size() || s[i] != c) return false;
    ++i;
    return true;
  };
  if (!digits(4, w.year) || !lit('-') || !digits(2, w.month) || !lit('-') || !digits(2, w.day) ||
      !lit('T')) {
    return false;
  }
  if (!digitAt(s, i)) return false;
  if (digitAt(s, i + 1)) {
    w.hour = number(s, i, 2);
    i += 2;
  } else {
    w.hour = number(s, i, 1);
    i += 1;
  }
  if (!lit(':') || !digits(2, w.minute) || !lit(':') || !digits(2, w.second)) return false;
  if (i + 1 < s.size() && (s[i] == '.' || s[i] == ',') && digitAt(s, i + 1)) {
    ++i;
    int kept = 0;
    while (digitAt(s, i)) {
      if (kept < 9) {
        w.nanos = w.nanos * 10 + (s[i] - '0');
        ++kept;
      }
      ++i;
    }
    for (; kept < 9; ++kept) w.nanos *= 10;
  }
  if (lit('Z')) {
    w.utc = true;
  } else {
    if (i >= s.size() || (s[i] != '+' && s[i] != '-')) return false;
    w.sign = s[i] == '-' ? -1 : 1;
    ++i;
    if (!digits(2, w.offsetHours) || !lit(':') || !digits(2, w.offsetMinutes)) return false;
  }
  return i == s.size();
}

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int monthLength(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to the date, counted day by day over whole years and months.
int64_t daysSinceEpoch(int y, int m, int d) {
  int64_t days = 0;
  for (int year = 1970; year < y; ++year) days += leap(year) ? 366 : 365;
  for (int year = y; year < 1970; ++year) days -= leap(year) ? 366 : 365;
  for (int month = 1; month < m; ++month) days += monthLength(y, month);
  return days + d - 1;
}

std::string twoDigits(int v) {
  std::string s(2, '0');
  s[0] = static_cast<char>('0' + v / 10 % 10);
  s[1] = static_cast<char>('0' + v % 10);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("TZ", "Europe/Berlin", 1);
  lomvar::initLocalZone();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Instant t;
  std::string error;
  const bool parsed = lomvar::parseRfc3339(text, t, error);

  Written w;
  const bool shaped = readShape(text, w);
  const bool inRange = shaped && w.month >= 1 && w.month <= 12 && w.hour <= 23 && w.minute <= 59 &&
                       w.second <= 59 && w.day >= 1 && w.day <= monthLength(w.year, w.month);

  if (!parsed) {
    FUZZ_CHECK(error.rfind("parsing time \"", 0) == 0, "a refusal begins with: parsing time \"",
               printable(error));
    for (const char c : error) {
      const auto b = static_cast<unsigned char>(c);
      // Control bytes and bytes from 0x80 on are written as \xNN; DEL stands as it is.
      FUZZ_CHECK(b >= 0x20 && b <= 0x7f, "a refusal is ASCII without control bytes",
                 printable(error));
    }
    // Offsets are the one part whose range the grammar leaves open.
    FUZZ_CHECK(!inRange || error.find("time zone offset") != std::string::npos,
               "a text of the accepted form with fields in range parses", printable(text));
    return 0;
  }
  FUZZ_CHECK(inRange, "only a text of the accepted form with fields in range parses",
             printable(text));

  const int32_t offset = w.utc ? 0 : w.sign * (w.offsetHours * 60 + w.offsetMinutes) * 60;
  const int64_t seconds = daysSinceEpoch(w.year, w.month, w.day) * 86400 + w.hour * 3600 +
                          w.minute * 60 + w.second - offset;
  FUZZ_CHECK(t.unixSeconds == seconds, "the instant is the one written", printable(text));
  FUZZ_CHECK(t.nanos == w.nanos, "the fraction is kept to the nanosecond", printable(text));
  FUZZ_CHECK(t.offsetSeconds == offset, "the offset is kept as written", printable(text));
  FUZZ_CHECK(!t.hasMonotonic, "a parsed time has no monotonic reading");
  FUZZ_CHECK(!(w.utc && t.local), "\"Z\" gives UTC, not local time", printable(text));

  // Written back: the same fields, hour padded, no fraction, "Z" for a zero offset.
  std::string expected = std::string(text.substr(0, 11)) + twoDigits(w.hour) + ":" +
                         twoDigits(w.minute) + ":" + twoDigits(w.second);
  if (offset == 0) {
    expected += "Z";
  } else {
    const int minutes = std::abs(offset) / 60;
    expected += (offset < 0 ? "-" : "+") + twoDigits(minutes / 60) + ":" + twoDigits(minutes % 60);
  }
  const std::string written = lomvar::formatRfc3339(t);
  FUZZ_CHECK(written == expected, "the written form is the input without its fraction",
             printable(text) + " -> " + printable(written) + ", expected " + printable(expected));

  Instant again;
  FUZZ_CHECK(lomvar::parseRfc3339(written, again, error), "the written form parses",
             printable(written));
  FUZZ_CHECK(again.unixSeconds == t.unixSeconds && again.nanos == 0 &&
                 again.offsetSeconds == t.offsetSeconds && again.local == t.local,
             "the written form reads back as the same instant in the same offset",
             printable(written));

  const std::string key = lomvar::dayKey(t);
  const std::string expectedKey = std::string(text.substr(8, 2)) + "." +
                                  std::string(text.substr(5, 2)) + "." +
                                  std::string(text.substr(2, 2));
  FUZZ_CHECK(key == expectedKey, "the day key is the date as written",
             printable(text) + " -> " + key + ", expected " + expectedKey);
  // One cache across all inputs, as the state keeps one across events.
  static lomvar::DayKeyCache cache;
  FUZZ_CHECK(cache.of(t) == key, "the day key cache agrees with dayKey", printable(text));
  return 0;
}
