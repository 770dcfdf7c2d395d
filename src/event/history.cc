/*
 * Merges the event log's lines and the queued events into one list in time order, then answers
 * lookups on it. Both ways in, from events in memory or from a file, note each event under its
 * arrival number in a TimeOrder, and build() adds the queued ones, sorts, and copies the result
 * into events_. The lookups scan that list and return pointers into it, so a result is good only
 * while its History lives unchanged.
 */
#include "event/history.h"

#include <errno.h>

#include "report/text_width.h"
#include "report/time_order.h"
#include "tracking/replay.h"

namespace lomvar::event {

// Equal instants are earlier in neither direction: this lets runningAt include an event exactly at
// t, and firstBetween leave out both its ends.
bool earlier(const Instant& a, const Instant& b) {
  return a.unixSeconds != b.unixSeconds ? a.unixSeconds < b.unixSeconds : a.nanos < b.nanos;
}

namespace {

// Adds the queued events after the file's lines, sorts, and keeps what the time order hands on.
void build(report::TimeOrder& order, int64_t fileLines, const std::vector<Event>& queued,
           std::vector<HistoryEvent>& events) {
  for (std::size_t i = 0; i < queued.size(); ++i) {
    order.note(fileLines + 1 + static_cast<int64_t>(i), queued[i]);
  }
  order.prepare();
  const auto keep = [&](bool superseded) {
    // superseded is captured by value because keep's parameter is gone by the time the returned
    // callback runs.
    return [&, superseded](int64_t line, const Event& e) {
      HistoryEvent h;
      h.line = line;
      h.event = e;
      h.superseded = superseded;
      if (line > fileLines) h.queueIndex = static_cast<std::size_t>(line - fileLines - 1);
      events.push_back(std::move(h));
    };
  };
  order.forEachEvent(keep(false), keep(true));
}

}  // namespace

History History::of(const std::vector<Event>& fileEvents, const std::vector<Event>& queued,
                    const Instant& now) {
  History out;
  report::TimeOrder order(now, /*rereads=*/false);
  for (std::size_t i = 0; i < fileEvents.size(); ++i) {
    order.note(static_cast<int64_t>(i) + 1, fileEvents[i]);
  }
  out.fileLines_ = static_cast<int64_t>(fileEvents.size());
  build(order, out.fileLines_, queued, out.events_);
  return out;
}

std::optional<std::string> History::read(const std::string& path, const std::vector<Event>& queued,
                                         const Instant& now, History& out) {
  // Cleared first, so that a failed read leaves an empty history and not the one of an earlier
  // call.
  out = History{};
  report::TimeOrder order(now, /*rereads=*/false);
  int64_t lines = 0;
  const ReplayOutcome outcome = readEvents(
      path,
      [&](int64_t line, const Event& e) {
        order.note(line, e);
        lines = line;
      },
      ReplayOptions{.skipUnterminatedLastLine = true, .regularFileOnly = true});
  if (outcome.fileMissing) return "no event log at " + path;
  if (const auto& r = outcome.refusal) {
    const std::string notEither = "; the service will not start on this file either";
    switch (r->kind) {
      case ReplayRefusal::Kind::cantOpen:
        if (r->errnoValue == EACCES || r->errnoValue == EPERM) {
          return "cannot read the event log " + path +
                 ": permission denied (the system service's event log belongs to its own user: "
                 "run with sudo)";
        }
        return "cannot read the event log: " + r->error;
      case ReplayRefusal::Kind::badTime:
        return path + ": line " + std::to_string(r->line) + ": cannot read the time \"" +
               report::printable(r->timeText) + "\"" + notEither;
      case ReplayRefusal::Kind::noSeparator:
        return path + ": line " + std::to_string(r->line) + " has no \";\" after its time" +
               notEither;
    }
  }
  if (!outcome.stoppedEarly.empty()) {
    return path + ": line " + std::to_string(outcome.stoppedAtLine) + ": " + outcome.stoppedEarly +
           "; the service's replay stops there too";
  }
  out.fileLines_ = lines;
  build(order, lines, queued, out.events_);
  return std::nullopt;
}

const HistoryEvent* History::lastArrived() const {
  const HistoryEvent* out = nullptr;
  for (const HistoryEvent& e : events_) {
    if (out == nullptr || e.line > out->line) out = &e;
  }
  return out;
}

const HistoryEvent* History::before(const HistoryEvent& target) const {
  const HistoryEvent* out = nullptr;
  for (const HistoryEvent& e : events_) {
    // Compares addresses, not contents: target must be an element of this history, since a copy
    // would never match and the last event would come back.
    if (&e == &target) break;  // time order: everything after it is later, or came after it
    out = &e;
  }
  return out;
}

const HistoryEvent* History::last() const { return events_.empty() ? nullptr : &events_.back(); }

const HistoryEvent* History::runningAt(const Instant& t) const {
  const HistoryEvent* out = nullptr;
  for (const HistoryEvent& e : events_) {
    if (earlier(t, e.event.eventTimestamp)) break;
    out = &e;
  }
  return out;
}

const HistoryEvent* History::firstBetween(const Instant& from, const Instant& until) const {
  for (const HistoryEvent& e : events_) {
    const Instant& t = e.event.eventTimestamp;
    if (!e.superseded && earlier(from, t) && earlier(t, until)) return &e;
  }
  return nullptr;
}

}  // namespace lomvar::event
