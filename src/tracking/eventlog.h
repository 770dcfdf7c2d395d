// The event log's lines and the appends that write them: the service's only persistent state,
// one line per event, only ever appended, replayed at start-up (replay.h) to rebuild the state
// table. A line is the time as RFC 3339 text in the event's own offset (whole seconds), ";", the
// name byte for byte, and CR LF:
//   2022-01-05T14:03:07+01:00;coding\r\n
// eventLine and whyNotStorable are pure and thread-safe. An EventlogAppender is not thread-safe:
// its owner (the tracker) calls it under the state lock. cutTornLastLine runs once at start-up,
// before any append.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tracking/replay.h"
#include "tracking/state.h"

namespace lomvar {

// A failed append. It abandons the whole operation that tried it: nothing is credited. Its text
// reads like "open /var/lomvar/eventlog: permission denied".
class AppendError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The stored line for e, CR LF included.
std::string eventLine(const Event& e);

// Why e cannot be stored faithfully, or nothing when it can: a name that holds a carriage
// return, a line feed or a ";" (the replay would read it back as another line or another name),
// or a line longer than the replay reads.
std::optional<std::string> whyNotStorable(const Event& e, const std::string& line);

// The appends to the event log at one path. Each append opens the file afresh (creating it with
// mode 0600), writes its lines (one, or the lines of a group of events) with one write, and
// closes it; nothing stays open between appends, so a file moved away or replaced meanwhile is
// simply the file of the next append.
//
// - The open cannot block: a FIFO, a device or anything but a regular file at the path fails the
//   append ("open PATH: not a regular file", or the open's own error, such as "no such device or
//   address" for a FIFO that nobody reads).
// - A file that ends inside a line (an edit that left the last line end off, a cut between CR
//   and LF) gets the missing line end first, in the same write; this is decided at every append
//   from the file actually opened: its last byte is read, unless the file is still the one the
//   last append left, of the length it left it (then that byte is the line feed it wrote).
// - A write that fails or is cut short (a full disk, a file size limit: SIGXFSZ must be ignored
//   so that the write returns EFBIG) is cut back off the file, so that it is as it was.
// - When that cut fails (an append-only file, chattr +a), the file ends in a piece of a line:
//   every later append to that file fails too, with a text that says so, until the piece can be
//   cut (each append tries again) or the path names another file.
class EventlogAppender {
 public:
  explicit EventlogAppender(std::string path);
  EventlogAppender(const EventlogAppender&) = delete;
  EventlogAppender& operator=(const EventlogAppender&) = delete;

  // Appends line (CR LF included). Throws AppendError when it is not stored; the file then holds
  // what it held before, unless a piece could not be cut back (see above).
  void append(std::string_view line);

  // What became of the lines of appendLines.
  struct Appended {
    std::size_t stored = 0;            // the first this many of them are in the file
    std::optional<AppendError> error;  // set when not all are: why the next one is not
  };
  // Appends lines (each a whole line, CR LF included), in order and in one write, each as append
  // would: the line a write stops in is cut back, and the lines before it are stored; those after
  // it are not tried.
  Appended appendLines(std::span<const std::string_view> lines);

 private:
  // A piece of a line left at the end of a file by a write that could not be cut back.
  struct Torn {
    dev_t device = 0;
    ino_t inode = 0;
    off_t start = 0;    // where the piece begins: the file's length before the append
    off_t end = 0;      // the file's length with the piece
    std::string error;  // the text of every append refused because of it
  };
  // Whether the append may go on with the file fd (of that status): it may when no piece of an
  // earlier append is left in it, or when the piece can be cut now. Throws AppendError otherwise.
  void settleTornPiece(int fd, struct stat& st);

  const std::string path_;
  std::optional<Torn> torn_;
  // The file the last append completed, and its length then; end -1 when there is none.
  dev_t lastDevice_ = 0;
  ino_t lastInode_ = 0;
  off_t lastEnd_ = -1;
};

// Cuts the torn last line that the replay left out (outcome.leftOutLine != 0) off the file at
// path, so that the next append does not turn it into a whole line that no later start could
// read. The service calls it once it holds its port, so that an instance that cannot start writes
// nothing. Returns the error text when the piece cannot be cut (an append-only file:
// "truncate PATH: operation not permitted"; a file that changed since the replay read it); the
// file is then left as it is. Does nothing when the replay left nothing out.
std::optional<std::string> cutTornLastLine(const std::string& path, const ReplayOutcome& outcome);

}  // namespace lomvar
