#include "tracking/log_sink.h"

namespace lomvar {
namespace {

class StderrLog final : public LogSink {
 public:
  void write(log::Level level, std::string_view message,
             std::initializer_list<log::Field> fields) override {
    log::write(level, message, fields);
  }
};

class NullLog final : public LogSink {
 public:
  void write(log::Level, std::string_view, std::initializer_list<log::Field>) override {}
};

}  // namespace

LogSink& stderrLog() {
  static StderrLog sink;
  return sink;
}

LogSink& nullLog() {
  static NullLog sink;
  return sink;
}

}  // namespace lomvar
