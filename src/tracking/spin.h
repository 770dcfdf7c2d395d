// Waiting without sleeping, for waits of a few microseconds: cheaper than being put to sleep and
// woken, which costs a thread tens of microseconds on a virtual machine.
#pragma once

#include <chrono>

namespace lomvar {

// Calls done() until it returns true or limit has passed, pausing the core between calls; returns
// done()'s last result. done() is called at least once.
template <class Done>
bool spinUntil(Done&& done, std::chrono::nanoseconds limit) {
  if (done()) return true;
  if (limit.count() <= 0) return false;
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

}  // namespace lomvar
