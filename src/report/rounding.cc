/*
 * Rounds the magnitude in unsigned 128 bits, so that negating the lowest int64_t or adding a step
 * cannot overflow midway, and puts the sign back last.
 */
#include "report/rounding.h"

namespace lomvar::report {

int64_t Rounding::apply(int64_t seconds) const {
  if (step_ <= 0) return seconds;
  const bool negative = seconds < 0;
  const unsigned __int128 magnitude =
      negative ? static_cast<unsigned __int128>(0) - static_cast<__int128>(seconds)
               : static_cast<unsigned __int128>(seconds);
  const unsigned __int128 step = static_cast<unsigned __int128>(step_);
  unsigned __int128 steps = magnitude / step;
  const unsigned __int128 rest = magnitude % step;
  switch (mode_) {
    case RoundMode::up:
      steps += rest != 0;
      break;
    case RoundMode::nearest:
      // A half goes up: with a step of 900, 450 gives 900, 449 gives 0 and -450 gives -900.
      steps += rest * 2 >= step;
      break;
    case RoundMode::down:
      break;
  }
  const __int128 rounded = static_cast<__int128>(steps * step);
  return static_cast<int64_t>(negative ? -rounded : rounded);
}

}  // namespace lomvar::report
