// Where the service's diagnostics go: the JSON lines of line.h on standard error, each stamped
// with the moment of writing.
//
// Thread-safe: every line reaches the output whole, in one write, and lines from different threads
// never interleave. A line that cannot be written is lost.
#pragma once

#include <initializer_list>
#include <string_view>

#include "log/line.h"

namespace lomvar::log {

// Writes one line stamped with the current time.
void write(Level level, std::string_view message, std::initializer_list<Field> fields = {});

// Writes one line at level "fatal" and ends the process with status 1 at once: no destructors,
// no closing step.
[[noreturn]] void fatal(std::string_view message, std::initializer_list<Field> fields = {});

// Sends the lines to another file descriptor (standard error by default). For tests; not to be
// called while other threads log. Returns the previous one.
int setOutputFd(int fd);

// Writes all of data to the output in one piece under the output's lock: lines made elsewhere
// (held_lines.h), and the plain text lines of the HTTP layer (plain.h), so that they never
// interleave with log lines.
void writeRaw(std::string_view data);

}  // namespace lomvar::log
