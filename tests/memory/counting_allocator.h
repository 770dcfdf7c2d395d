// The global operator new and delete of the binary that links counting_allocator.cc: they take
// memory from malloc and count the bytes held (as malloc_usable_size gives them), so that a test
// can read the most held while a piece of code ran. Safe from any thread; the figures are the
// whole process's.
#pragma once

namespace lomvar::testing {

// The most bytes held at once while f ran, beyond what was held when it began.
long long peakBytesWhile(void (*f)(void*), void* context);

template <class F>
long long peakBytesWhile(F&& f) {
  return peakBytesWhile([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

}  // namespace lomvar::testing
