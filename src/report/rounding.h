// Rounding for billing, in the view only: each interval's seconds to a multiple of a step, up,
// to the nearest (halves up) or down. A negative interval rounds by its magnitude and keeps its
// sign. Immutable; thread-safe.
#pragma once

#include <cstdint>

#include "report/options.h"

namespace lomvar::report {

class Rounding {
 public:
  Rounding() = default;
  Rounding(int64_t stepSeconds, RoundMode mode) : step_(stepSeconds), mode_(mode) {}

  bool active() const { return step_ > 0; }
  int64_t step() const { return step_; }
  RoundMode mode() const { return mode_; }
  // seconds rounded to the step; unchanged when no step is set.
  int64_t apply(int64_t seconds) const;

 private:
  int64_t step_ = 0;
  RoundMode mode_ = RoundMode::up;
};

}  // namespace lomvar::report
