// What one event writes, for the load floors (append_floor.cc, event_floor_server.cc): its line
// of the event log, the three debug lines of crediting the previous event as the service writes
// them, and a write that finishes however the kernel cuts it.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace floors {

inline constexpr std::string_view kEventLine = "2026-12-20T07:00:04+01:00;x\r\n";
inline constexpr std::string_view kLogLines =
    R"({"level":"debug","time":"2026-12-20T07:00:04+01:00","message":"Handle New Event"})"
    "\n"
    R"({"level":"debug","Duration":4,"LastEventName":"x","time":"2026-12-20T07:00:04+01:00",)"
    R"("message":"Calculatet Duration for last event"})"
    "\n"
    R"({"level":"debug","Day Duration":4,"Day":"20.12.26","typ":"x",)"
    R"("time":"2026-12-20T07:00:04+01:00","message":"Add Duration to Day"})"
    "\n";

// Writes all of bytes to fd; false when a write fails.
inline bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace floors
