// Where the tracking core's diagnostics go. The service hands its trackers the JSON lines on
// standard error (stderrLog); the report tool, which replays the same event log without the
// service's lines, hands them nullLog. Both sinks are stateless and thread-safe.
#pragma once

#include <initializer_list>
#include <string_view>

#include "log/log.h"

namespace lomvar {

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Writes (or drops) one line with these fields, in the order given.
  virtual void write(log::Level level, std::string_view message,
                     std::initializer_list<log::Field> fields = {}) = 0;
};

// The service's log lines on standard error, through log::write (so log::Group and log::Batch
// apply to them).
LogSink& stderrLog();

// Drops every line.
LogSink& nullLog();

}  // namespace lomvar
