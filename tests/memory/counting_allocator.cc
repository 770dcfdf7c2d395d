/*
 * Replaces the global new and delete to keep a running total of held bytes and its high-water
 * mark, which peakBytesWhile resets to the current total before calling f.
 */
#include "memory/counting_allocator.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> held{0};
std::atomic<long long> peak{0};

void count(long long bytes) {
  const long long now = held.fetch_add(bytes) + bytes;
  long long seen = peak.load();
  // A failed exchange reloads seen, so the loop ends once another thread has stored a peak at
  // least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  count(static_cast<long long>(malloc_usable_size(p)));
  return p;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  count(-static_cast<long long>(malloc_usable_size(p)));
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace lomvar::testing {

long long peakBytesWhile(void (*f)(void*), void* context) {
  const long long before = held.load();
  peak.store(before);
  f(context);
  return peak.load() - before;
}

}  // namespace lomvar::testing
