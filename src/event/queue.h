// The offline queue: events that could not be delivered (the service could not be reached, or
// answered 5xx, or gave no answer), kept in a file until a later call sends them. One event per
// line, as a JSON object: the service's URL, the event's name and the time it was meant for (for
// an event sent without a time, the client's clock just before the try), and, for an event whose
// answer was lost, that it was sent and where the event log ended then.
//
// The file lies at $XDG_STATE_HOME/lomvar/queue (~/.local/state/lomvar/queue). A Queue holds an
// exclusive flock on it for its whole life, so that two clients never send the same queued event;
// it is rewritten whole: a new file beside it, locked before it takes the old one's place by
// rename, so that a crash leaves the old queue or the new one, never a torn one, and a client
// waiting for the lock on the old file notices and locks the new one. Not thread-safe: one
// object per process.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "event/time_text.h"
#include "tracking/state.h"

namespace lomvar::event {

// The most events the queue holds, and the largest queue file read.
inline constexpr std::size_t kMaxQueuedEvents = 1000;
inline constexpr std::size_t kMaxQueueBytes = std::size_t{80} << 20;

// Where the event log ended when an event was sent: its file and size.
struct LogMark {
  uint64_t device = 0;
  uint64_t inode = 0;
  int64_t size = -1;  // -1: no event log to look in
};

struct QueuedEvent {
  std::string url;          // the service it is for, as given (no trailing "/")
  Event event;              // the name, and the time it was meant for
  bool sent = false;        // sent already, and the answer was lost
  bool sentNoTime = false;  // that send carried no time (the service's clock gave it one)
  LogMark mark;             // for a sent one: the event log when it was sent
};

// $XDG_STATE_HOME/lomvar/queue, else $HOME/.local/state/lomvar/queue (each only when absolute);
// nothing when neither is set.
std::optional<std::string> queuePlace(const char* xdgStateHome, const char* home);

class Queue {
 public:
  Queue() = default;
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
  Queue& operator=(Queue&& other) noexcept;

  // Locks the queue file at path (waiting for another client's lock) and reads it. create: the
  // directory (0700, with its parents) and the file (0600) are made when missing; without it a
  // missing file is an empty queue that holds no lock. The reason when the file cannot be made,
  // locked or read, or holds a line that is not a queued event.
  static std::optional<std::string> open(const std::string& path, bool create, Queue& out);

  bool locked() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }
  std::vector<QueuedEvent>& events() { return events_; }
  const std::vector<QueuedEvent>& events() const { return events_; }

  // Writes events() in place of the file (see above). Needs the lock.
  std::optional<std::string> save();

 private:
  std::string path_;
  int fd_ = -1;
  std::vector<QueuedEvent> events_;
};

// One queued event as its line (without the line feed), and back.
std::string queueLine(const QueuedEvent& e);
std::optional<std::string> parseQueueLine(std::string_view line, QueuedEvent& out);

}  // namespace lomvar::event
