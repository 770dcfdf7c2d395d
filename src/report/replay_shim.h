// Stand-in for the shared event-log reader until it lands in the tracking core: the same
// declarations, so that the report tool's code does not change when it is replaced.
// Pure with respect to process state; thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tracking/state.h"

namespace lomvar {

// Why a replay refused the file.
struct ReplayRefusal {
  std::string message;   // "Cant open file" | "Cant parse time from eventlog" | "Cant parse name from eventlog"
  std::string error;     // the system's or the time parser's error text
  std::string timeText;  // the line's time text (empty for "Cant open file")
  int64_t line = 0;      // 1-based line number (0 for "Cant open file")
  int errnoValue = 0;    // errno for "Cant open file"
};

struct ReplayOutcome {
  std::optional<ReplayRefusal> refusal;
  int64_t lines = 0;
  std::string stoppedEarly;
  int64_t stoppedAtLine = 0;
  bool fileMissing = false;
  std::string unterminatedLastLine;
};

struct ReplayOptions {
  bool skipUnterminatedLastLine = false;
};

// Reads the event log at path and hands each event, with its 1-based line number, to onEvent.
ReplayOutcome readEvents(const std::string& path,
                         const std::function<void(int64_t line, const Event& e)>& onEvent,
                         ReplayOptions options = {});

}  // namespace lomvar
