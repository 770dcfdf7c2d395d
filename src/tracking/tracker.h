// The service's tracking core: one State (the table of totals and the last event), the state
// lock that guards it, and the event log at a fixed path that makes the totals survive a
// restart. addEvent is the single way in for a new event: it is stored first, then credited.
//
// Thread-safe. The state lock (state_lock.h: writers first) is held exclusively across an event's
// append and its crediting, so the order of the lines in the file is the order in which events
// were credited; readers hold it shared for as long as their callback runs. The file is opened
// afresh for every append (mode 0600 when created) and never held open between events. The log
// lines of the state go to the sink the Tracker is given, those of a group of events (and of a
// stretch of the replay) in one piece, before the lock is released.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "sync/thread_annotations.h"
#include "tracking/eventlog.h"
#include "tracking/held_lines.h"
#include "tracking/log_sink.h"
#include "tracking/replay.h"
#include "tracking/state.h"
#include "tracking/state_lock.h"

namespace lomvar {

class Tracker {
 public:
  // An empty tracker for the event log at eventlogPath (nothing is read yet); its debug and
  // replay lines go to log.
  Tracker(std::string eventlogPath, LogSink& log);
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;

  const std::string& eventlogPath() const { return eventlog_; }

  // Stores and then credits e, holding the state lock exclusively across both; e's log lines go
  // out together before the lock is released, so that they come out in the file's order. Returns a
  // refusal text, with nothing stored or credited, when e cannot be stored faithfully (see
  // whyNotStorable). Throws AppendError when the append fails; then nothing is credited and the
  // file is as it was.
  [[nodiscard]] std::optional<std::string> addEvent(const Event& e) EXCLUDES(stateLock_);

  // What became of one event of a group.
  struct Outcome {
    std::optional<std::string> refusal;  // as addEvent's
    std::exception_ptr error;            // the AppendError of a failed append
  };

  // Stores and credits a group of events one after another, in their order, under one hold of
  // the state lock: each as addEvent would, each with its own outcome (a failed append abandons
  // that event alone). The log lines of the whole group go out together in one write before the
  // lock is released, in the order of the file.
  // With tryFirst, the lock is tried for that long (without sleeping) before it is waited for in
  // line: while a thread only tries, the others' tries may still succeed.
  void addEvents(std::span<const Event> events, std::span<Outcome> outcomes,
                 std::chrono::nanoseconds tryFirst = {}) EXCLUDES(stateLock_);

  // As addEvents when the state lock can be had within patience (it is tried, never waited
  // for); false when it cannot (a report holds it), and then nothing is stored and what
  // outcomes hold is unspecified.
  [[nodiscard]] bool tryAddEvents(std::span<const Event> events, std::span<Outcome> outcomes,
                                  std::chrono::nanoseconds patience) EXCLUDES(stateLock_);

  // Replays the tracker's event log through handleEvent. A refusal comes back as a value (the
  // service makes it fatal with fatalRefusal). Writes a "warn" line when the replay stops early.
  // A torn last line (no line end, and its text cannot be read: an append cut off by a crash) is
  // left out with a "warn" line that holds it; the replay only reads, and cutting the piece off
  // is cutTornLastLine's (eventlog.h). A FIFO or a device at the path is refused as a file
  // that cannot be opened.
  ReplayOutcome readStateFromFile() EXCLUDES(stateLock_);

  // f(const State&) under the shared state lock; returns what f returns.
  template <class F>
  decltype(auto) read(F&& f) const EXCLUDES(stateLock_) {
    const StateReader lock(stateLock_);
    return std::forward<F>(f)(std::as_const(state_));
  }

  // f(const State&) under the exclusive state lock, for the one thread that makes long reports:
  // while events keep coming a writer nearly always waits for the lock, and a shared hold, which
  // waits behind every waiting writer, might never be had; an exclusive one queues with them.
  template <class F>
  decltype(auto) readAlone(F&& f) const EXCLUDES(stateLock_) {
    const StateWriter lock(stateLock_);
    return std::forward<F>(f)(std::as_const(state_));
  }

  // f(const State&) under the shared state lock when that can be had at once (no writer holds it
  // or waits for it); nothing otherwise, and f does not run.
  template <class F>
  std::optional<std::invoke_result_t<F, const State&>> tryRead(F&& f) const EXCLUDES(stateLock_) {
    if (!stateLock_.try_lock_shared()) return std::nullopt;
    const StateReader lock(stateLock_, StateReader::Adopt{});
    return std::forward<F>(f)(std::as_const(state_));
  }

  // f(State&) under the exclusive state lock, for crediting events that are not stored (a
  // replay of events from elsewhere; tests). Returns what f returns.
  template <class F>
  decltype(auto) update(F&& f) EXCLUDES(stateLock_) {
    const StateWriter lock(stateLock_);
    const FlushOnExit flush{heldLines_};
    return std::forward<F>(f)(state_);
  }

 private:
  // Appends whole lines to the file in one write (see EventlogAppender::appendLines). The caller
  // holds stateLock_.
  EventlogAppender::Appended saveEvents(std::span<const std::string_view> lines)
      REQUIRES(stateLock_);
  // Stores the storable events of a group with one write to the file, then credits them, and
  // writes their log lines in one write at its end; the caller holds stateLock_, so the lines
  // come out in the file's order.
  void storeGroup(std::span<const Event> events, std::span<const std::string> lines,
                  std::span<Outcome> outcomes) REQUIRES(stateLock_);

  // Hands the held lines on when the scope is left.
  struct FlushOnExit {
    ~FlushOnExit() { held.flush(); }
    HeldLines& held;
  };

  const std::string eventlog_;
  LogSink& log_;
  mutable StateLock stateLock_;
  // The state's lines, held back while the lock is held and handed to log_ before it is released.
  HeldLines heldLines_ GUARDED_BY(stateLock_);
  State state_ GUARDED_BY(stateLock_);
  EventlogAppender appender_ GUARDED_BY(stateLock_);
};

// Writes the fatal line for a refused replay (its message, with "error", and "Line" and
// "TimeString" where they apply) and ends the process with status 1.
[[noreturn]] void fatalRefusal(const ReplayRefusal& refusal);

}  // namespace lomvar
