// Standard output for reports: text gathered in a buffer and written in large pieces, so that a
// million lines cost a few hundred writes. Not thread-safe; one per run.
#pragma once

#include <string>

namespace lomvar::report {

class Output {
 public:
  explicit Output(int fd) : fd_(fd) { buffer_.reserve(kFlushAt + 4096); }
  ~Output() { flush(); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // The buffer to append to; call maybeFlush() after each piece.
  std::string& text() { return buffer_; }
  void maybeFlush() {
    if (buffer_.size() >= kFlushAt) flush();
  }
  // Writes out everything gathered; false when a write failed (later text is dropped).
  bool flush();
  bool failed() const { return failed_; }

 private:
  static constexpr std::size_t kFlushAt = 1 << 20;
  int fd_;
  std::string buffer_;
  bool failed_ = false;
};

}  // namespace lomvar::report
