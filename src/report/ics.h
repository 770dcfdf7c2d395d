// iCalendar (RFC 5545) text for the interval list: one VEVENT per interval with UTC times, the
// tag as SUMMARY (escaped: backslash, ";", "," and line ends; invalid UTF-8 as U+FFFD), lines
// folded at 75 octets without cutting a character, CR LF line ends, and a UID made from the
// event log line the interval starts at and its start, so that a calendar that imports the file
// again updates rather than doubles. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "report/interval.h"

namespace lomvar::report {

std::string icsBegin();
void appendIcsEvent(std::string& out, const Interval& interval);
std::string icsEnd();

// Appends one content line, folded, with its CR LF.
void appendFoldedLine(std::string& out, std::string_view line);
// The text escaped as an iCalendar TEXT value.
std::string icsText(std::string_view text);

}  // namespace lomvar::report
