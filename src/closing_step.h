// The closing step: when the service leaves main, by returning or by an error unwinding out of the
// replay or the serving, it records the closing event "Nothing" at the current time, so that the
// running activity is credited up to that moment. It does not run after a fatal log line or a stop
// signal, which end the process at once.
//
// Used on the main thread; the closing event takes the state lock like any other event, because
// requests may still be running when serving ends.
#pragma once

#include <string>

#include "tracking/tracker.h"

namespace lomvar {

// Ends the process after a failure outside a request: "panic: " + what and a line feed to log (at
// level "panic"), then exit status 2, with no destructors run.
[[noreturn]] void crash(LogSink& log, const std::string& what);

// Records the event "Nothing" at the current time through tracker's addEvent. A failed append
// ends the process through crash() with the append's error text, on tracker's sink.
void addClosingEvent(Tracker& tracker);

// Runs addClosingEvent when it goes out of scope, also while an error unwinds.
class ClosingStep {
 public:
  explicit ClosingStep(Tracker& tracker) : tracker_(tracker) {}
  ~ClosingStep() { addClosingEvent(tracker_); }
  ClosingStep(const ClosingStep&) = delete;
  ClosingStep& operator=(const ClosingStep&) = delete;

 private:
  Tracker& tracker_;
};

}  // namespace lomvar
