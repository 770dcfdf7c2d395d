// Where the tracking core's diagnostics go. The service hands its trackers the JSON lines on
// standard error (stderrLog); the report tool, which replays the same event log without the
// service's lines, hands them nullLog; a Tracker holds the lines of a group of events back
// (held_lines.h) and hands them on in one piece. Both process-wide sinks are stateless and
// thread-safe.
#pragma once

#include <initializer_list>
#include <string_view>

#include "log/line.h"

namespace lomvar {

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Writes (or drops) one line with these fields, in the order given.
  virtual void write(log::Level level, std::string_view message,
                     std::initializer_list<log::Field> fields = {}) = 0;
  // Writes (or drops) lines already made, each with its line end, in one piece.
  virtual void writeLines(std::string_view lines) = 0;
};

// The service's log lines on standard error (log.h).
LogSink& stderrLog();

// Drops every line.
LogSink& nullLog();

}  // namespace lomvar
