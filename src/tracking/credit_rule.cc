/*
 * Reduces a nanosecond interval to the whole seconds credited.
 */
#include "tracking/credit_rule.h"

namespace lomvar {

int64_t elapsedSeconds(int64_t elapsedNanos) {
  const int64_t whole = elapsedNanos / 1'000'000'000;
  // The remainder keeps the dividend's sign: -1.5 s splits into -1 and -500,000,000.
  const int64_t rest = elapsedNanos % 1'000'000'000;
  return static_cast<int64_t>(static_cast<double>(whole) + static_cast<double>(rest) / 1e9);
}

}  // namespace lomvar
