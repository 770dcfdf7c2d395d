// The sender of an event handed to the writer thread, waiting on its own loop for the outcome,
// and how the writer thread resumes the senders of a group: one post to each loop that has
// senders in it, however many they are.
//
// Thread-safe: resumeOnLoops may be called from any thread; each completion runs on its loop.
#pragma once

#include <memory>
#include <vector>

#include "http/state/waiter.h"
#include "tracking/tracker.h"

namespace lomvar::http {

// A sender waiting for its outcome.
using EventCompletion = Waiter<Tracker::Outcome>;

using Completions = std::vector<std::unique_ptr<EventCompletion>>;

// Hands each sender its outcome (outcomes[i] is done[i]'s) on its own loop: one post to each loop
// that has senders in done. Empties both.
void resumeOnLoops(Completions& done, std::vector<Tracker::Outcome>& outcomes);

}  // namespace lomvar::http
