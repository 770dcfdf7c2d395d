// The service's diagnostics as text: one JSON object per line, such as
//   {"level":"debug","Duration":5,"LastEventName":"coding","time":"2022-01-05T14:03:07+01:00","message":"Calculatet Duration for last event"}
// Keys in this order: "level", the given fields in their order, "time" (RFC 3339 in the local
// zone), "message" (left out when empty). Text values are escaped: " and \ with a backslash;
// \b \t \n \f \r; other bytes below 0x20 and 0x7f as \u00XX (lower-case hex); bytes that are not
// part of valid UTF-8 as \ufffd; everything else unchanged. Integers are bare.
//
// Pure formatting, apart from where the lines go (log.h writes them to a descriptor).
// Thread-safe: each thread formats into buffers of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "time/instant.h"

namespace lomvar::log {

enum class Level { trace, debug, info, warn, error, fatal, panic };

// Each level's name in a line's "level" field, and its priority prefix for the journal
// (sd-daemon's <7> debug to <2> critical), indexed by the level.
struct LevelTexts {
  std::string_view name;
  std::string_view journal;
};
inline constexpr LevelTexts kLevelTexts[] = {{"trace", "<7>"}, {"debug", "<7>"}, {"info", "<6>"},
                                             {"warn", "<4>"},  {"error", "<3>"}, {"fatal", "<2>"},
                                             {"panic", "<2>"}};
static_assert(std::size(kLevelTexts) == static_cast<std::size_t>(Level::panic) + 1);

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

// The line for these values at time, line feed included, appended to out.
void appendLine(std::string& out, Level level, std::string_view message,
                std::initializer_list<Field> fields, const Instant& time);

// Appends s to out as the inside of a JSON string by the escaping rules above.
void appendEscaped(std::string& out, std::string_view s);

// The RFC 3339 text of an instant, made once for each second and offset it is asked for.
class TimeText {
 public:
  std::string_view of(const Instant& t);

 private:
  bool valid_ = false;
  int64_t second_ = 0;
  int32_t offset_ = 0;
  std::string text_;
};

// A growable byte buffer that lines are made in, in place (for the writers that keep one).
class LineBuffer {
 public:
  // Room for at least n more bytes; write there, then commit() the end of what was written.
  char* reserveTail(std::size_t n) {
    if (capacity_ - size_ < n) grow(size_ + n);
    return data_.get() + size_;
  }
  void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
  std::string_view view() const { return {data_.get(), size_}; }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }

 private:
  void grow(std::size_t need);

  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Appends the line for these values, with time as its "time" text, to out.
void formatLine(LineBuffer& out, Level level, std::string_view message,
                std::initializer_list<Field> fields, std::string_view time);

}  // namespace lomvar::log
