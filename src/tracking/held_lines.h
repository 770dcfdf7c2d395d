// A log sink that holds the lines written to it back, made (each with its target's prefix), until
// they are handed on to its target in one piece: the lines of one group of events (or a stretch
// of the start-up replay) then reach the target together, in the order they were written.
//
// Not thread-safe: its owner guards it (the Tracker with the state lock).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "log/sink.h"

namespace lomvar {

class HeldLines final : public LogSink {
 public:
  explicit HeldLines(LogSink& target) : target_(target) {}

  void write(log::Level level, std::string_view message,
             std::initializer_list<log::Field> fields) override;
  void writeLines(std::string_view lines) override { held_.append(lines); }
  // Text that is no JSON line goes on at once, after what is held.
  void writeText(log::Level level, std::string_view text) override {
    flush();
    target_.writeText(level, text);
  }
  std::string_view linePrefix(log::Level level) const override { return target_.linePrefix(level); }

  std::size_t size() const { return held_.size(); }
  // Hands what is held to the target in one piece (nothing when nothing is held).
  void flush();

 private:
  LogSink& target_;
  std::string held_;
};

}  // namespace lomvar
