// iCalendar (RFC 5545) text for the interval list: one VEVENT per interval with UTC times, the
// tag as SUMMARY (escaped: backslash, ";", "," and line ends; invalid UTF-8 as U+FFFD), lines
// folded at 75 octets without cutting a character, CR LF line ends, and a UID made from the
// interval itself: its start as written and a hash of its tag, with a count for the second and
// later interval of the same start and tag ("-2", "-3"). Inserting, deleting or editing another
// line of the event log leaves every other UID as it was, so that a calendar that imports the
// file again updates rather than doubles. Pure functions; IcsUids is not thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "report/interval.h"

namespace lomvar::report {

// The UIDs of one export: counts the repeats of a start and tag.
class IcsUids {
 public:
  std::string next(const Interval& interval);

 private:
  std::unordered_map<std::string, int> seen_;
};

std::string icsBegin();
void appendIcsEvent(std::string& out, const Interval& interval, const std::string& uid);
std::string icsEnd();

// Appends one content line, folded, with its CR LF.
void appendFoldedLine(std::string& out, std::string_view line);
// The text escaped as an iCalendar TEXT value.
std::string icsText(std::string_view text);

}  // namespace lomvar::report
