// Where diagnostics go: a LogSink, handed to every unit that writes any. The service makes one on
// standard error in main (FdLog) and hands it down: the tracker, the handlers, the sessions and
// the listener write through it and through nothing else. The report tool, which replays the same
// event log without the service's lines, hands its states nullLog.
//
// When standard error is the journal (systemd names it in JOURNAL_STREAM), each line begins with
// the priority prefix of sd-daemon(3), by level:
//   trace <7>  debug <7>  info <6>  warn <4>  error <3>  fatal <2>  panic <2>
// followed by the line's bytes unchanged; otherwise the bytes are the line alone.
//
// Thread-safe: an FdLog writes each call's bytes to its descriptor in one piece under its output
// mutex, so that lines from different threads never interleave. A line that cannot be written is
// lost. The output mutex is taken last: no other lock is taken while it is held.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "log/line.h"
#include "sync/mutex.h"

namespace lomvar {

class LogSink {
 public:
  virtual ~LogSink() = default;
  // Writes (or drops) one JSON line (line.h) with these fields, stamped with the current time.
  virtual void write(log::Level level, std::string_view message,
                     std::initializer_list<log::Field> fields = {}) = 0;
  // Writes (or drops) JSON lines already made, each with linePrefix() of its level before it and
  // its line end, in one piece.
  virtual void writeLines(std::string_view lines) = 0;
  // Writes (or drops) text that is not a JSON line (the HTTP layer's plain lines: plain.h), one or
  // more whole lines at level, in one piece.
  virtual void writeText(log::Level level, std::string_view text) = 0;
  // What goes before a line of level (the journal's priority prefix), "" for most sinks.
  virtual std::string_view linePrefix(log::Level) const { return {}; }
};

// Writes one line at level "fatal" to log and ends the process with status 1 at once: no
// destructors, no closing step.
[[noreturn]] void fatal(LogSink& log, std::string_view message,
                        std::initializer_list<log::Field> fields = {});

// Drops every line; stateless.
LogSink& nullLog();

// The sink for the tests' own support, on standard error or wherever log::setOutputFd sends it
// (log.h). The service does not use it: main makes its own FdLog.
LogSink& stderrLog();

namespace log {

// The priority prefix of sd-daemon(3) for a line of level, such as "<7>" for debug.
std::string_view journalPrefix(Level level);

// Whether fd is the stream that JOURNAL_STREAM names ("DEVICE:INODE", in decimal): the journal.
bool isJournalStream(int fd);

}  // namespace log

// The lines on one file descriptor, with the journal's prefixes or without.
class FdLog final : public LogSink {
 public:
  // Lines go to fd, which the FdLog does not own; journal: each with its priority prefix.
  FdLog(int fd, bool journal) : fd_(fd), journal_(journal) {}
  FdLog(const FdLog&) = delete;
  FdLog& operator=(const FdLog&) = delete;

  void write(log::Level level, std::string_view message,
             std::initializer_list<log::Field> fields = {}) EXCLUDES(mutex_) override;
  void writeLines(std::string_view lines) EXCLUDES(mutex_) override { writeBytes(lines); }
  void writeText(log::Level level, std::string_view text) EXCLUDES(mutex_) override;
  std::string_view linePrefix(log::Level level) const override;

  // Writes data unchanged, without any prefix (the usage text of the command line).
  void writeBytes(std::string_view data) EXCLUDES(mutex_);

  // Sends the lines to another descriptor from now on; returns the previous one. Not to be called
  // while other threads log.
  int setFd(int fd) EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  int fd_ GUARDED_BY(mutex_);
  const bool journal_;
};

}  // namespace lomvar
