/*
 * Passes diagnostics on to the process's log or drops them, depending on which of the two shared
 * sinks the caller asked for.
 */
#include "tracking/log_sink.h"

#include "log/log.h"

namespace lomvar {
namespace {

class StderrLog final : public LogSink {
 public:
  void write(log::Level level, std::string_view message,
             std::initializer_list<log::Field> fields) override {
    log::write(level, message, fields);
  }
  void writeLines(std::string_view lines) override { log::writeRaw(lines); }
};

class NullLog final : public LogSink {
 public:
  void write(log::Level, std::string_view, std::initializer_list<log::Field>) override {}
  void writeLines(std::string_view) override {}
};

}  // namespace

LogSink& stderrLog() {
  // Built at the first call; C++ makes that happen once even when threads race to it.
  static StderrLog sink;
  return sink;
}

LogSink& nullLog() {
  static NullLog sink;
  return sink;
}

}  // namespace lomvar
