/*
 * Builds iCalendar text by appending to a string that the caller owns. A caller writes icsBegin,
 * then its events, then icsEnd; each event takes a UID, which IcsUids::next makes. Property lines
 * go through appendFoldedLine, and free text is escaped by icsText before that, so the added
 * backslashes count toward the fold.
 */
#include "report/ics.h"

#include <fmt/format.h>

#include "report/durations.h"
#include "report/text_width.h"
#include "text/utf8.h"
#include "time/civil.h"
#include "time/rfc3339.h"

namespace lomvar::report {
namespace {

// Works from Unix seconds, so the written offset has no effect: 13:00:00+01:00 becomes T120000Z.
// Fractions of a second are dropped.
std::string utcStamp(const Instant& t) {
  const CivilTime c = civilTime(t.unixSeconds);
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", c.year, c.month, c.day, c.hour, c.minute,
                     c.second);
}

// FNV-1a, 64 bits: a short, stable name for a tag of any bytes.
uint64_t tagHash(std::string_view tag) {
  uint64_t h = 14695981039346656037ull;
  for (char c : tag) {
    // Without the cast, a byte from 0x80 up would sign-extend where char is signed, and the hash
    // would differ between platforms.
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

// Each call counts as one more occurrence, so call it once per event and keep one object for the
// whole export.
std::string IcsUids::next(const Interval& interval) {
  std::string uid = formatRfc3339(interval.start) + fmt::format("-{:016x}", tagHash(interval.tag));
  // The count is kept under the UID without its suffix; a new key starts at 0, so the first use
  // gives 1 and gets no suffix.
  const int n = ++seen_[uid];
  if (n > 1) uid += fmt::format("-{}", n);
  return uid + "@lomvar";
}

std::string icsBegin() {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Lomvar//lomvar-report//EN\r\n"
         "CALSCALE:GREGORIAN\r\n";
}

std::string icsEnd() { return "END:VCALENDAR\r\n"; }

std::string icsText(std::string_view text) {
  std::string out;
  for (char c : printable(text)) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case ';':
        out += "\\;";
        break;
      case ',':
        out += "\\,";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

void appendFoldedLine(std::string& out, std::string_view line) {
  std::size_t used = 0;  // octets on the current physical line
  for (std::size_t i = 0; i < line.size();) {
    std::size_t len = text::utf8SequenceLength(line, i);
    // An invalid byte counts as one octet, so the loop always advances.
    if (len == 0) len = 1;
    // A three-byte character at used = 73 would reach 76, so it moves whole to the next line.
    if (used + len > 75) {
      out += "\r\n ";
      // The leading space counts, which leaves 74 octets for text on a continuation line.
      used = 1;
    }
    out.append(line.substr(i, len));
    used += len;
    i += len;
  }
  out += "\r\n";
}

void appendIcsEvent(std::string& out, const Interval& interval, const std::string& uid) {
  const std::string start = utcStamp(interval.start);
  out += "BEGIN:VEVENT\r\n";
  appendFoldedLine(out, "UID:" + uid);
  // The stamp is the interval's start rather than the time of export, so exporting again gives the
  // same line.
  appendFoldedLine(out, "DTSTAMP:" + start);
  appendFoldedLine(out, "DTSTART:" + start);
  appendFoldedLine(out, "DTEND:" + utcStamp(interval.end));
  appendFoldedLine(out, "SUMMARY:" + icsText(interval.tag));
  // The whole description is escaped because its own ", running" holds a comma.
  appendFoldedLine(out,
                   "DESCRIPTION:" + icsText(hoursMinutesSeconds(interval.seconds) + " credited" +
                                            (interval.running ? ", running" : "")));
  out += "END:VEVENT\r\n";
}

}  // namespace lomvar::report
