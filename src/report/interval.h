// One interval of the replay: from one event to the next, credited to the earlier event's tag
// with the service's own rule (whole seconds, cut toward zero, negative when the events are out
// of order). Plain value; the tag points into the reader's storage and lives only for the call
// that hands the interval on.
#pragma once

#include <cstdint>
#include <string_view>

#include "time/instant.h"

namespace lomvar::report {

struct Interval {
  std::string_view tag;     // the earlier event's name; never empty
  Instant start;            // the earlier event's time, in its written offset
  Instant end;              // the later event's time (now, for the running activity)
  int64_t seconds = 0;      // what the service credits for it
  int64_t line = 0;         // the earlier event's line in the event log
  int64_t endLine = 0;      // the later event's line (0 for the running activity)
  std::string_view endTag;  // the later event's name ("" for a stop and the running activity)
  bool running = false;     // the activity still running: end is now, not an event
};

}  // namespace lomvar::report
