// The event log as the report tool reads it: opened once, without waiting for a writer (a FIFO at
// the path reads as empty instead of holding the tool up), then read in passes from its start,
// either through the shared reader (tracking/replay.h: the service's own line reading and time
// parsing) or as raw lines. A regular file can be read any number of times; a pipe once.
//
// The service only ever appends to the file. So a file that is shorter than what a pass read, or
// than it was when it was opened, another file at the path, or first bytes that are not the
// ones it had when it was opened, mean that it was cut, replaced or rewritten while it was read:
// each pass of a regular file ends with that look, and changed() says what it found. Nothing is
// mapped into memory, so a file cut short under a reader ends its reads early, never with a
// signal. Not thread-safe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tracking/replay.h"

namespace lomvar::report {

// Called with each line's number as a pass hands the line on: a seam for tests, which cut or
// replace the file in the middle of a read.
using ReadHook = std::function<void(int64_t line)>;

// How a pass of raw lines ended.
struct LinesOutcome {
  int64_t lines = 0;          // lines handed on, each ended by a line feed
  bool unterminated = false;  // the file ends in a line without a line end (not handed on)
  bool tooLong = false;       // a line over kMaxEventLineBytes ended the pass (not handed on)
};

class EventlogFile {
 public:
  explicit EventlogFile(std::string path, ReadHook hook = {});
  ~EventlogFile();
  EventlogFile(const EventlogFile&) = delete;
  EventlogFile& operator=(const EventlogFile&) = delete;

  // Nothing can be examined at the path (stat fails): the service starts empty on it.
  bool missing() const { return missing_; }
  // Why it could not be opened (the shared reader's cantOpen refusal); nothing when it was.
  const std::optional<ReplayRefusal>& openRefusal() const { return openRefusal_; }
  // A regular file: it can be read again, and each pass is checked.
  bool seekable() const { return seekable_; }

  // One pass of the shared reader from the start of the file (for a pipe: the one pass).
  ReplayOutcome readEvents(const EventCallback& onEvent, const ReplayOptions& options);
  // One pass over the lines from the start, each without its line end (a carriage return before
  // the line feed dropped), up to a last line without a line end or a line over the limit.
  LinesOutcome readLines(const std::function<void(int64_t line, std::string_view text)>& onLine);

  // What shows that the file is not the one first read, as words for "the event log PATH
  // changed while it was read (...)"; "" while nothing does.
  const std::string& changed() const { return changed_; }
  // Records that a later pass did not see what the first one saw (its events differ).
  void markChanged(std::string why);

 private:
  void checkAfterPass(bool reachedEnd, int64_t end);
  uint64_t prefixHash(std::size_t length) const;

  std::string path_;
  ReadHook hook_;
  int fd_ = -1;
  bool missing_ = false;
  std::optional<ReplayRefusal> openRefusal_;
  bool seekable_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int64_t size_ = 0;  // when opened
  std::size_t prefixLength_ = 0;
  uint64_t prefix_ = 0;  // a hash of the first prefixLength_ bytes when opened
  std::string changed_;
};

}  // namespace lomvar::report
