// The service's diagnostics: one JSON object per line on standard error, such as
//   {"level":"debug","Duration":5,"LastEventName":"coding","time":"2022-01-05T14:03:07+01:00","message":"Calculatet Duration for last event"}
// Keys in this order: "level", the given fields in their order, "time" (the moment of writing,
// RFC 3339 in the local zone), "message" (left out when empty). Text values are escaped:
// " and \ with a backslash; \b \t \n \f \r; other bytes below 0x20 and 0x7f as \u00XX
// (lower-case hex); bytes that are not part of valid UTF-8 as \ufffd; everything else unchanged.
// Integers are bare.
//
// Thread-safe: every line reaches the output whole, in one write, and lines from different threads
// never interleave. A line that cannot be written is lost.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "time/instant.h"

namespace lomvar::log {

enum class Level { trace, debug, info, warn, error, fatal, panic };

// One key and its value: a text or an integer.
struct Field {
  Field(std::string_view k, std::string_view v) : key(k), text(v) {}
  Field(std::string_view k, const char* v) : key(k), text(v) {}
  Field(std::string_view k, const std::string& v) : key(k), text(v) {}
  Field(std::string_view k, int64_t v) : key(k), number(v), isNumber(true) {}
  Field(std::string_view k, int v) : key(k), number(v), isNumber(true) {}

  std::string_view key;
  std::string_view text;
  int64_t number = 0;
  bool isNumber = false;
};

// Writes one line stamped with the current time.
void write(Level level, std::string_view message, std::initializer_list<Field> fields = {});

// Writes one line at level "fatal", flushes everything held back, and ends the process with
// status 1 at once: no destructors, no closing step.
[[noreturn]] void fatal(std::string_view message, std::initializer_list<Field> fields = {});

// The line for these values, line feed included, appended to out. Pure; used by write().
void appendLine(std::string& out, Level level, std::string_view message,
                std::initializer_list<Field> fields, const Instant& time);

// Appends s to out as the inside of a JSON string by the escaping rules above.
void appendEscaped(std::string& out, std::string_view s);

// While a Batch lives, lines are gathered and written in large pieces (each holding whole lines)
// instead of one write each; its end writes the rest. For the start-up replay only, which runs
// before any other thread exists. fatal() writes what is held back before it ends the process.
class Batch {
 public:
  Batch();
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;
};

// While a Group lives, the lines that this thread writes are held back and go out together in
// one write when it ends (the lines of one event). Groups do not nest.
class Group {
 public:
  Group();
  ~Group();
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;
};

// Sends the lines to another file descriptor (standard error by default). For tests; not to be
// called while other threads log. Returns the previous one.
int setOutputFd(int fd);

// Writes all of data to the output in one piece under the output's lock. Also used for the plain
// text lines of the HTTP layer (plain.h), so that they never interleave with log lines.
void writeRaw(std::string_view data);

}  // namespace lomvar::log
