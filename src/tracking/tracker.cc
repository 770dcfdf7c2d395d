#include "tracking/tracker.h"

#include <vector>

#include "log/log.h"
#include "signals.h"
#include "text/messages.h"

namespace lomvar {
namespace {

// The lines of a group, and the refusals of the events that cannot be stored.
std::vector<std::string> linesOf(std::span<const Event> events,
                                 std::span<Tracker::Outcome> outcomes) {
  std::vector<std::string> lines(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    lines[i] = eventLine(events[i]);
    outcomes[i] = {whyNotStorable(events[i], lines[i]), nullptr};
  }
  return lines;
}

// How much of the replay's lines is held back before it is written out.
constexpr std::size_t kReplayLinesHeld = std::size_t{1} << 20;

}  // namespace

Tracker::Tracker(std::string eventlogPath, LogSink& log)
    : eventlog_(std::move(eventlogPath)),
      log_(log),
      heldLines_(log),
      state_(heldLines_),
      appender_(eventlog_) {}

EventlogAppender::Appended Tracker::saveEvents(std::span<const std::string_view> lines) {
  // A stop signal that comes meanwhile ends the process only once the file is whole again.
  const signals::AppendInProgress appending;
  return appender_.appendLines(lines);
}

std::optional<std::string> Tracker::addEvent(const Event& e) {
  Outcome outcome;
  addEvents(std::span(&e, 1), std::span(&outcome, 1));
  if (outcome.error) std::rethrow_exception(outcome.error);
  return outcome.refusal;
}

void Tracker::addEvents(std::span<const Event> events, std::span<Outcome> outcomes,
                        std::chrono::nanoseconds tryFirst) {
  const std::vector<std::string> lines = linesOf(events, outcomes);
  if (!stateLock_.tryLockFor(tryFirst)) stateLock_.lock();
  const StateWriter lock(stateLock_, StateWriter::Adopt{});
  storeGroup(events, lines, outcomes);
}

bool Tracker::tryAddEvents(std::span<const Event> events, std::span<Outcome> outcomes,
                           std::chrono::nanoseconds patience) {
  const std::vector<std::string> lines = linesOf(events, outcomes);
  if (!stateLock_.tryLockFor(patience)) return false;
  const StateWriter lock(stateLock_, StateWriter::Adopt{});
  storeGroup(events, lines, outcomes);
  return true;
}

void Tracker::storeGroup(std::span<const Event> events, std::span<const std::string> lines,
                         std::span<Outcome> outcomes) {
  const FlushOnExit flush{heldLines_};  // the lines go out before the caller releases the lock
  std::vector<std::size_t> storable;
  std::vector<std::string_view> toWrite;
  storable.reserve(events.size());
  toWrite.reserve(events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (outcomes[i].refusal) continue;
    storable.push_back(i);
    toWrite.push_back(lines[i]);
  }
  // The lines go out in one write. Should it stop in a line, the events before it are stored and
  // credited, that one fails alone, and the rest go out in the next write.
  std::size_t next = 0;
  while (next < storable.size()) {
    EventlogAppender::Appended appended = saveEvents(std::span(toWrite).subspan(next));
    for (const std::size_t end = next + appended.stored; next < end; ++next) {
      state_.handleEvent(events[storable[next]]);
    }
    if (appended.error) {
      outcomes[storable[next]].error = std::make_exception_ptr(std::move(*appended.error));
      ++next;
    }
  }
}

ReplayOutcome Tracker::readStateFromFile() {
  const StateWriter lock(stateLock_);
  ReplayOutcome outcome;
  {
    // The replay's lines go out in large pieces.
    const FlushOnExit flush{heldLines_};
    outcome = readEvents(eventlog_,
                         [this](int64_t, const Event& e) REQUIRES(stateLock_) {
                           state_.handleEvent(e);
                           if (heldLines_.size() >= kReplayLinesHeld) heldLines_.flush();
                         },
                         {.skipTornLastLine = true, .regularFileOnly = true});
  }
  if (outcome.refusal) return outcome;
  if (!outcome.stoppedEarly.empty()) {
    log_.write(log::Level::warn, msg::kReplayStoppedEarly,
               {{"error", outcome.stoppedEarly}, {"Line", outcome.stoppedAtLine}});
  }
  if (outcome.leftOutLine != 0) {
    log_.write(log::Level::warn, msg::kReplayLeftOutTornLine,
               {{"error", outcome.leftOutWhy},
                {"Line", outcome.leftOutLine},
                {"Text", outcome.leftOutLastLine}});
  }
  return outcome;
}

void fatalRefusal(const ReplayRefusal& r) {
  switch (r.kind) {
    case ReplayRefusal::Kind::cantOpen:
      log::fatal(r.message, {{"error", r.error}});
    case ReplayRefusal::Kind::badTime:
      log::fatal(r.message, {{"error", r.error}, {"TimeString", r.timeText}});
    case ReplayRefusal::Kind::noSeparator:
      log::fatal(r.message, {{"error", r.error}, {"Line", r.line}, {"TimeString", r.timeText}});
  }
  log::fatal(r.message, {{"error", r.error}});
}

}  // namespace lomvar
