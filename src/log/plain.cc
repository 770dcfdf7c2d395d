/*
 * Stamps text with its local date and time and passes the result to a sink in a single writeText()
 * call.
 */
#include "log/plain.h"

#include "time/civil.h"

namespace lomvar::log {

std::string plainLine(std::string_view text, const Instant& t) {
  // Adding the offset first makes the split give local time: 23:30 at -05:00 stays 23:30.
  const CivilTime c = civilTime(t.unixSeconds + t.offsetSeconds);
  std::string out;
  // 20 bytes of date prefix, the text, and a possible line feed.
  out.reserve(20 + text.size() + 1);
  appendZeroPadded(out, c.year, 4);
  out.push_back('/');
  appendZeroPadded(out, c.month, 2);
  out.push_back('/');
  appendZeroPadded(out, c.day, 2);
  out.push_back(' ');
  appendZeroPadded(out, c.hour, 2);
  out.push_back(':');
  appendZeroPadded(out, c.minute, 2);
  out.push_back(':');
  appendZeroPadded(out, c.second, 2);
  out.push_back(' ');
  out.append(text);
  if (text.empty() || text.back() != '\n') out.push_back('\n');
  return out;
}

void plain(LogSink& log, Level level, std::string_view text) {
  log.writeText(level, plainLine(text, now()));
}

}  // namespace lomvar::log
