// What the client knows of the events recorded so far: the event log's lines and the events that
// wait in its queue (queue.h), which count as coming after every line, put in time order by the
// report tool's rule (report/time_order.h), so that the client and `lomvar-report` agree on what
// ran when. Lines that an undo event takes back, and the undo's own two lines, are not part of
// the history; every other event is, also one that another event at the same instant supersedes.
//
// From it come the event that --undo takes back and the tag it resumes, the event that --retag
// renames, and what a break interrupts. Built once per run; not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "time/instant.h"
#include "tracking/state.h"

namespace lomvar::event {

struct HistoryEvent {
  int64_t line = 0;  // the event log's line; a queued event: after the file's last line
  Event event;
  bool superseded = false;  // another at the same instant, on a later line, replaces it
  // The event's place in the queue (queued events only).
  std::optional<std::size_t> queueIndex;
};

class History {
 public:
  // The history of the events in order of arrival: the file's lines (line numbers 1, 2, ...)
  // and then the queued ones. now: as for report::TimeOrder::sort.
  static History of(const std::vector<Event>& fileEvents, const std::vector<Event>& queued,
                    const Instant& now);

  // Reads the event log at path (a last line without its line end is still being written and is
  // left out) and adds the queued events. The reason, for standard error, when the file cannot
  // be read or holds a line that the service's replay refuses.
  static std::optional<std::string> read(const std::string& path, const std::vector<Event>& queued,
                                         const Instant& now, History& out);

  // Every event of the history, in time order (at equal instants in order of arrival).
  const std::vector<HistoryEvent>& inTimeOrder() const { return events_; }
  int64_t fileLines() const { return fileLines_; }

  // The event that came last (the last line, or the last queued event); null when none.
  const HistoryEvent* lastArrived() const;
  // What ran just before e in time order: the latest other event whose time is not after e's
  // (at e's own instant, one that came before e); null when none.
  const HistoryEvent* before(const HistoryEvent& e) const;
  // The last event in time order; null when none.
  const HistoryEvent* last() const;
  // What runs at t: the latest event whose time is not after t (at equal instants the later
  // one); null when none.
  const HistoryEvent* runningAt(const Instant& t) const;
  // The first event, in time order, whose time lies strictly between from and until and that no
  // event at the same instant supersedes; null when none.
  const HistoryEvent* firstBetween(const Instant& from, const Instant& until) const;

 private:
  std::vector<HistoryEvent> events_;
  int64_t fileLines_ = 0;
};

// Whether a lies before b on the time line.
bool earlier(const Instant& a, const Instant& b);

}  // namespace lomvar::event
