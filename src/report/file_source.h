// Reading the event log file for a report: the service's own replay (its reader, its split of a
// line, its time parser and its crediting rule), with the running activity kept apart and a
// last line still being written left out. Refusals come back as values with the text and exit
// status the tool ends with. Not thread-safe: one replay per sink at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "report/eventlog_file.h"
#include "report/interval.h"
#include "report/options.h"
#include "report/time_order.h"
#include "tracking/replay.h"
#include "tracking/state.h"

namespace lomvar::report {

// Why a source cannot be reported on: the text for standard error and the exit status.
struct SourceError {
  std::string text;
  int status = 1;
};

// Receives the replay in file order, or in time order (time_order.h). interval() gets each
// closed interval (and the running one when asked for); event() every event that is credited, the
// first and nameless ones included. In time order only: superseded() each event that another at
// the same instant supersedes (in its place among the events; it credits nothing), and
// correction() each correction, after the events.
class ReplaySink {
 public:
  virtual ~ReplaySink() = default;
  virtual void interval(const Interval& interval) = 0;
  virtual void event(int64_t /*line*/, const Event& /*e*/) {}
  virtual void superseded(int64_t /*line*/, const Event& /*e*/) {}
  virtual void correction(const Correction& /*c*/) {}
  virtual void undo(const Undo& /*u*/) {}
  virtual bool wantsRawLines() const { return false; }
  virtual void rawLine(int64_t /*line*/, std::string_view /*text*/) {}
};

struct ReplayFacts {
  std::optional<Event> running;  // the last event, when it has a name: still running
  int64_t runningLine = 0;
  int64_t events = 0;
  std::string notes;  // lines for standard error: where reading stopped early, etc.
};

struct FileReplayOptions {
  // Hand the running activity on as an interval up to now (running set).
  bool countRunning = false;
  Instant now;
  // Credit the events in the order of their times (time_order.h) instead of the file's.
  bool timeOrder = false;
  // For tests: called as each line is read (eventlog_file.h).
  ReadHook hook;
};

// The event log that options name: --eventlog or LOMVAR_EVENTLOG as given, else the first of
// the default places that exists. Refused (status 1) when no place exists, naming every one.
std::optional<SourceError> locateEventlog(const Options& options, std::string& path);

// The text and status for a file that the shared reader refused.
SourceError refusalError(const std::string& path, const ReplayRefusal& refusal);

// The text and status for a file that changed while it was read (why: eventlog_file.h's words).
SourceError changedError(const std::string& path, const std::string& why);

// The text and status for nothing at path (a directory on the way that may not be entered is
// said to be one).
SourceError missingError(const std::string& path);

// Replays the event log at path into sink: in file order in one pass; in time order in two or
// three (time_order.h), or one for a pipe. Refused: a missing file, one that cannot be read, a
// line the service's replay refuses (same reason and line number), a file that changed while it
// was read (eventlog_file.h: cut shorter, replaced or rewritten); all status 1.
std::optional<SourceError> replayFile(const std::string& path, ReplaySink& sink, ReplayFacts& facts,
                                      const FileReplayOptions& options);

}  // namespace lomvar::report
