#include "log/plain.h"

#include "log/log.h"
#include "time/civil.h"

namespace lomvar::log {
namespace {

// value as decimal digits, zero-padded to width.
void appendPadded(std::string& out, int64_t value, int width) {
  if (value < 0) {
    out.push_back('-');
    value = -value;
  }
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(digits[--n]);
}

}  // namespace

std::string plainLine(std::string_view text, const Instant& t) {
  const CivilTime c = civilTime(t.unixSeconds + t.offsetSeconds);
  std::string out;
  out.reserve(20 + text.size() + 1);
  appendPadded(out, c.year, 4);
  out.push_back('/');
  appendPadded(out, c.month, 2);
  out.push_back('/');
  appendPadded(out, c.day, 2);
  out.push_back(' ');
  appendPadded(out, c.hour, 2);
  out.push_back(':');
  appendPadded(out, c.minute, 2);
  out.push_back(':');
  appendPadded(out, c.second, 2);
  out.push_back(' ');
  out.append(text);
  if (text.empty() || text.back() != '\n') out.push_back('\n');
  return out;
}

void plain(std::string_view text) { writeRaw(plainLine(text, now())); }

}  // namespace lomvar::log
