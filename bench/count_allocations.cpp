#include "bench/count_allocations.h"

#include <cstdlib>
#include <new>

namespace {
std::size_t gAllocations = 0;
}  // namespace

std::size_t yard::bench::Allocations() { return gAllocations; }

// In a file of their own, so no caller sees them inlined next to its own
// new and delete.
void* operator new(std::size_t n) {
  ++gAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
