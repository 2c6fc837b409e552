// Counts the heap allocations of the calling thread, by replacing the global
// allocation functions. Include it in exactly one file of a benchmark program.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

namespace tovik::bench {

inline thread_local std::uint64_t t_allocations = 0;

// Allocations made by the calling thread so far.
inline std::uint64_t thread_allocations() { return t_allocations; }

}  // namespace tovik::bench

// GCC mistakes the malloc/free pair inside the replacements for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  ++tovik::bench::t_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
