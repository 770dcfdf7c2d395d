// The HTTP layer's own plain-text reports on standard error, which are not JSON log lines: each
// begins with the local date and time as "YYYY/MM/DD hh:mm:ss " and ends with a line feed, such as
//   2026/12/20 06:00:04 http: Accept error: accept tcp [::]:8080: accept4: too many open files; retrying in 5ms
// They go through the sink they are given, in one piece (sink.h), at a level that the journal's
// prefix shows. Thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "log/sink.h"
#include "time/instant.h"

namespace lomvar::log {

// Writes text (which may hold further lines) after the date prefix to log at level, adding a final
// line feed when text has none.
void plain(LogSink& log, Level level, std::string_view text);

// The line plain() writes for text at time t. Pure.
std::string plainLine(std::string_view text, const Instant& t);

}  // namespace lomvar::log
