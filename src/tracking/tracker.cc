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

void Tracker::saveEvent(const std::string& line) {
  // A stop signal that comes meanwhile ends the process only once the file is whole again.
  const signals::AppendInProgress appending;
  appender_.append(line);
}

std::optional<std::string> Tracker::addEvent(const Event& e) {
  Outcome outcome;
  addEvents(std::span(&e, 1), std::span(&outcome, 1));
  if (outcome.error) std::rethrow_exception(outcome.error);
  return outcome.refusal;
}

void Tracker::addEvents(std::span<const Event> events, std::span<Outcome> outcomes) {
  const std::vector<std::string> lines = linesOf(events, outcomes);
  const StateWriter lock(stateLock_);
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
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (outcomes[i].refusal) continue;
    try {
      saveEvent(lines[i]);
    } catch (const AppendError&) {
      outcomes[i].error = std::current_exception();
      continue;
    }
    state_.handleEvent(events[i]);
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
