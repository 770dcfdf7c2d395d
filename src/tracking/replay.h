// Reading an event log: the one reader that the service's start-up replay and the report tool
// share. A line ends at a line feed, one carriage return before it is dropped, and a last line
// without a line end counts too. Each line is split at every ";": the first piece is the time
// (RFC 3339), the second the name, further pieces are dropped (so a name that held ";" comes back
// cut). A line may hold up to kMaxEventLineBytes before its line feed.
//
// Reading refuses a file (a value, nothing is logged here) that cannot be opened, or at the first
// line whose time does not parse or that holds no ";". It stops early, keeping what was read, at a
// line longer than the limit or at a read error. Pure apart from reading; thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "log/sink.h"
#include "tracking/state.h"

namespace lomvar {

// The longest line the replay reads: bytes before the line feed, carriage return included.
inline constexpr std::size_t kMaxEventLineBytes = 65535;

// Why a file was refused. The service ends with a fatal line of this message and these fields.
struct ReplayRefusal {
  enum class Kind { cantOpen, badTime, noSeparator };
  Kind kind = Kind::cantOpen;
  std::string message;   // "Cant open file", "Cant parse time from eventlog", "Cant parse name ..."
  std::string error;     // "open PATH: permission denied", the time parser's error text, ...
  std::string timeText;  // the line's time text; empty for cantOpen
  int64_t line = 0;      // 1-based; 0 for cantOpen
  int errnoValue = 0;    // the open's errno for cantOpen
};

struct ReplayOutcome {
  std::optional<ReplayRefusal> refusal;  // set: the file is refused, no line after it was read
  bool fileMissing = false;              // nothing at the path: an empty replay
  int64_t events = 0;                    // lines handed on as events
  std::string stoppedEarly;              // why reading ended before the end of the file, or ""
  int64_t stoppedAtLine = 0;             // the line it stopped at
  // The last line, when it has no line end and was left out (see ReplayOptions); "" otherwise.
  std::string leftOutLastLine;
  int64_t leftOutLine = 0;
  int64_t leftOutOffset = 0;  // where that line begins in the file
  int64_t leftOutEnd = 0;     // and where it ends: the file's length as read
  std::string leftOutWhy;     // "no line end", or why its text cannot be read
  // The file read (by path), so that a later step can tell whether it is still the same one.
  uint64_t fileDevice = 0;
  uint64_t fileInode = 0;
};

struct ReplayOptions {
  // Leaves out a last line without a line end: a writer may still be appending it.
  bool skipUnterminatedLastLine = false;
  // Leaves out a last line without a line end whose text cannot be read (a torn append),
  // instead of refusing the file.
  bool skipTornLastLine = false;
  // Refuses (as cantOpen, "open PATH: not a regular file") a FIFO, a device or a socket, and
  // opens without waiting for a writer, so that a FIFO at the path cannot hold the reader up. (A
  // directory fails at its first read, as a read error.)
  bool regularFileOnly = false;
};

using EventCallback = std::function<void(int64_t line, const Event& e)>;

// Reads the file at path and hands each event, with its line number, to onEvent in file order.
// A path where nothing can be examined (stat fails) gives fileMissing and no events.
ReplayOutcome readEvents(const std::string& path, const EventCallback& onEvent,
                         ReplayOptions options = {});

// The same from an open descriptor (a file or a pipe; not closed); name stands for it in error
// texts such as "read NAME: is a directory".
ReplayOutcome readEvents(int fd, const std::string& name, const EventCallback& onEvent,
                         ReplayOptions options = {});

// Writes the "warn" lines of a replay that stopped early (at a line over the limit, a read error)
// or left out a torn last line (no line end, and its text cannot be read: an append cut off by a
// crash) to log.
void warnAboutReplay(LogSink& log, const ReplayOutcome& outcome);

// Writes the fatal line for a refused replay to log (its message, with "error", and "Line" and
// "TimeString" where they apply) and ends the process with status 1.
[[noreturn]] void fatalRefusal(LogSink& log, const ReplayRefusal& refusal);

}  // namespace lomvar
