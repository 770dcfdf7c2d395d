#include "time/rfc3339.h"

#include <cstdint>

#include "time/civil.h"

namespace lomvar {
namespace {

void appendDigits(std::string& out, int64_t value, int width) {
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 || n < width);
  while (n > 0) out.push_back(buf[--n]);
}

}  // namespace

void appendRfc3339(std::string& out, const Instant& t) {
  const CivilTime c = civilTime(t.unixSeconds + t.offsetSeconds);
  appendDigits(out, c.year, 4);
  out.push_back('-');
  appendDigits(out, c.month, 2);
  out.push_back('-');
  appendDigits(out, c.day, 2);
  out.push_back('T');
  appendDigits(out, c.hour, 2);
  out.push_back(':');
  appendDigits(out, c.minute, 2);
  out.push_back(':');
  appendDigits(out, c.second, 2);
  if (t.offsetSeconds == 0) {
    out.push_back('Z');
    return;
  }
  int32_t minutes = t.offsetSeconds / 60;
  out.push_back(minutes < 0 ? '-' : '+');
  if (minutes < 0) minutes = -minutes;
  appendDigits(out, minutes / 60, 2);
  out.push_back(':');
  appendDigits(out, minutes % 60, 2);
}

std::string formatRfc3339(const Instant& t) {
  std::string out;
  out.reserve(25);
  appendRfc3339(out, t);
  return out;
}

std::string dayKey(const Instant& t) {
  const CivilTime c = civilTime(t.unixSeconds + t.offsetSeconds);
  std::string out;
  out.reserve(8);
  appendDigits(out, c.day, 2);
  out.push_back('.');
  appendDigits(out, c.month, 2);
  out.push_back('.');
  appendDigits(out, ((c.year % 100) + 100) % 100, 2);
  return out;
}

}  // namespace lomvar
