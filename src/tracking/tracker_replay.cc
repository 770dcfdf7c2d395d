// The start-up replay into the tracker: the event log read through handleEvent under the state
// lock, its log lines handed on in large pieces.
#include "tracking/tracker.h"

namespace lomvar {
namespace {

// How much of the replay's lines is held back before it is written out.
constexpr std::size_t kReplayLinesHeld = std::size_t{1} << 20;

}  // namespace

ReplayOutcome Tracker::readStateFromFile() {
  ReplayOutcome outcome;
  {
    const Alone hold(*this);
    outcome = readEvents(eventlog_,
                         [this](int64_t, const Event& e) REQUIRES(stateLock_) {
                           state_.handleEvent(e);
                           // The replay's lines go out in large pieces.
                           if (heldLines_.size() >= kReplayLinesHeld) heldLines_.flush();
                         },
                         {.skipTornLastLine = true, .regularFileOnly = true});
  }
  if (!outcome.refusal) warnAboutReplay(log_, outcome);
  return outcome;
}

}  // namespace lomvar
