#include "time/rfc3339.h"

#include <cstdint>

#include "time/civil.h"
#include "time/zone.h"

namespace lomvar {
namespace {

// The reading side. The accepted shape is described by the layout below, element by element; an
// error names the element that failed in the layout's own words.
constexpr std::string_view kLayout = "2006-01-02T15:04:05Z07:00";

// Appends s in double quotes: '"' and '\' get a backslash, bytes below 0x20 and from 0x80 on are
// written as \xNN (lower-case hexadecimal), everything else is kept.
void appendQuoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    if (b < 0x20 || b >= 0x80) {
      out.append("\\x");
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xf]);
    } else {
      if (b == '"' || b == '\\') out.push_back('\\');
      out.push_back(ch);
    }
  }
  out.push_back('"');
}

// The error builders are off the success path: only they allocate.
[[gnu::cold, gnu::noinline]] bool cannotParse(std::string_view text, std::string_view rest,
                                              std::string_view element, std::string& error) {
  error.assign("parsing time ");
  appendQuoted(error, text);
  error.append(" as ");
  appendQuoted(error, kLayout);
  error.append(": cannot parse ");
  appendQuoted(error, rest);
  error.append(" as ");
  appendQuoted(error, element);
  return false;
}

[[gnu::cold, gnu::noinline]] bool outOfRange(std::string_view text, std::string_view what,
                                             std::string& error) {
  error.assign("parsing time ");
  appendQuoted(error, text);
  error.append(": ");
  error.append(what);
  error.append(" out of range");
  return false;
}

[[gnu::cold, gnu::noinline]] bool extraText(std::string_view text, std::string_view rest,
                                            std::string& error) {
  error.assign("parsing time ");
  appendQuoted(error, text);
  error.append(": extra text: ");
  appendQuoted(error, rest);
  return false;
}

inline bool isDigit(std::string_view s, std::size_t i) {
  return i < s.size() && s[i] >= '0' && s[i] <= '9';
}

inline int digit(std::string_view s, std::size_t i) { return s[i] - '0'; }

// A literal byte at the front of rest: consumed on a match.
inline bool literal(std::string_view& rest, char c) {
  if (rest.empty() || rest.front() != c) return false;
  rest.remove_prefix(1);
  return true;
}

// Exactly two digits at the front of rest: consumed on success, rest untouched otherwise.
inline bool twoDigits(std::string_view& rest, int& value) {
  if (!isDigit(rest, 0) || !isDigit(rest, 1)) return false;
  value = digit(rest, 0) * 10 + digit(rest, 1);
  rest.remove_prefix(2);
  return true;
}

}  // namespace

bool parseRfc3339(std::string_view text, Instant& out, std::string& error) {
  std::string_view rest = text;

  // Year: four digits.
  if (rest.size() < 4 || !isDigit(rest, 0) || !isDigit(rest, 1) || !isDigit(rest, 2) ||
      !isDigit(rest, 3)) {
    return cannotParse(text, rest, "2006", error);
  }
  const int year =
      digit(rest, 0) * 1000 + digit(rest, 1) * 100 + digit(rest, 2) * 10 + digit(rest, 3);
  rest.remove_prefix(4);

  if (!literal(rest, '-')) return cannotParse(text, rest, "-", error);
  int month = 0;
  if (!twoDigits(rest, month)) return cannotParse(text, rest, "01", error);
  if (month < 1 || month > 12) return outOfRange(text, "month", error);

  if (!literal(rest, '-')) return cannotParse(text, rest, "-", error);
  int day = 0;  // checked against its month once the whole text has been read
  if (!twoDigits(rest, day)) return cannotParse(text, rest, "02", error);

  if (!literal(rest, 'T')) return cannotParse(text, rest, "T", error);

  // Hour: one digit, or two.
  if (!isDigit(rest, 0)) return cannotParse(text, rest, "15", error);
  int hour = digit(rest, 0);
  if (isDigit(rest, 1)) {
    hour = hour * 10 + digit(rest, 1);
    rest.remove_prefix(2);
  } else {
    rest.remove_prefix(1);
  }
  if (hour >= 24) return outOfRange(text, "hour", error);

  if (!literal(rest, ':')) return cannotParse(text, rest, ":", error);
  int minute = 0;
  if (!twoDigits(rest, minute)) return cannotParse(text, rest, "04", error);
  if (minute >= 60) return outOfRange(text, "minute", error);

  if (!literal(rest, ':')) return cannotParse(text, rest, ":", error);
  int second = 0;
  if (!twoDigits(rest, second)) return cannotParse(text, rest, "05", error);
  if (second >= 60) return outOfRange(text, "second", error);

  // Fraction: "." or "," and at least one digit. Digits past the ninth are read and dropped.
  int32_t nanos = 0;
  if (rest.size() >= 2 && (rest[0] == '.' || rest[0] == ',') && isDigit(rest, 1)) {
    std::size_t n = 1;
    int kept = 0;
    for (; isDigit(rest, n); ++n) {
      if (kept < 9) {
        nanos = nanos * 10 + digit(rest, n);
        ++kept;
      }
    }
    for (; kept < 9; ++kept) nanos *= 10;
    rest.remove_prefix(n);
  }

  // Zone: "Z", or a sign, two digits, ":" and two digits.
  bool utc = false;
  int32_t offset = 0;
  if (!rest.empty() && rest[0] == 'Z') {
    utc = true;
    rest.remove_prefix(1);
  } else {
    if (rest.size() < 6 || rest[3] != ':') return cannotParse(text, rest, "Z07:00", error);
    bool ok = isDigit(rest, 1) && isDigit(rest, 2);
    const int hh = ok ? digit(rest, 1) * 10 + digit(rest, 2) : 0;
    int mm = 0;
    if (ok) {
      ok = isDigit(rest, 4) && isDigit(rest, 5);
      if (ok) mm = digit(rest, 4) * 10 + digit(rest, 5);
    }
    // Offsets of a full 24 hours or 60 minutes are taken as written; 24:60 is not, since it
    // could not be written back as hh:mm.
    if (mm > 60 || (hh == 24 && mm == 60))
      return outOfRange(text, "time zone offset minute", error);
    if (hh > 24) return outOfRange(text, "time zone offset hour", error);
    if (rest[0] != '+' && rest[0] != '-') ok = false;
    if (!ok) return cannotParse(text, rest, "Z07:00", error);
    offset = (hh * 60 + mm) * 60;
    if (rest[0] == '-') offset = -offset;
    rest.remove_prefix(6);
  }

  if (!rest.empty()) return extraText(text, rest, error);
  if (day < 1 || day > daysInMonth(year, month)) return outOfRange(text, "day", error);

  const int64_t seconds =
      daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  out.unixSeconds = seconds;
  out.nanos = nanos;
  out.offsetSeconds = offset;
  out.local = !utc && localOffsetAt(seconds) == offset;
  out.hasMonotonic = false;
  out.monotonicNanos = 0;
  return true;
}

void appendRfc3339(std::string& out, const Instant& t) {
  const CivilTime c = civilTime(t.unixSeconds + t.offsetSeconds);
  appendZeroPadded(out, c.year, 4);
  out.push_back('-');
  appendZeroPadded(out, c.month, 2);
  out.push_back('-');
  appendZeroPadded(out, c.day, 2);
  out.push_back('T');
  appendZeroPadded(out, c.hour, 2);
  out.push_back(':');
  appendZeroPadded(out, c.minute, 2);
  out.push_back(':');
  appendZeroPadded(out, c.second, 2);
  if (t.offsetSeconds == 0) {
    out.push_back('Z');
    return;
  }
  int32_t minutes = t.offsetSeconds / 60;
  out.push_back(minutes < 0 ? '-' : '+');
  if (minutes < 0) minutes = -minutes;
  appendZeroPadded(out, minutes / 60, 2);
  out.push_back(':');
  appendZeroPadded(out, minutes % 60, 2);
}

std::string formatRfc3339(const Instant& t) {
  std::string out;
  out.reserve(25);
  appendRfc3339(out, t);
  return out;
}

int64_t dayOf(const Instant& t) {
  const int64_t local = t.unixSeconds + t.offsetSeconds;
  return local >= 0 ? local / 86400 : (local - 86399) / 86400;
}

std::string dayKey(const Instant& t) {
  const CivilTime c = civilTime(dayOf(t) * 86400);
  std::string out;
  out.reserve(8);
  appendZeroPadded(out, c.day, 2);
  out.push_back('.');
  appendZeroPadded(out, c.month, 2);
  out.push_back('.');
  appendZeroPadded(out, ((c.year % 100) + 100) % 100, 2);
  return out;
}

const std::string& DayKeyCache::of(const Instant& t) {
  const int64_t day = dayOf(t);
  if (!valid_ || day != day_) {
    key_ = dayKey(t);
    day_ = day;
    valid_ = true;
  }
  return key_;
}

}  // namespace lomvar
