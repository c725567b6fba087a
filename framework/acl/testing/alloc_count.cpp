/*
 * Replaces plain and nothrow operator new and delete with malloc and free, counting requests in a
 * per-thread counter. Frees do not lower it, so a caller compares two readings.
 */
#include "alloc_count.hpp"

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t g_allocations = 0;

void* counted(std::size_t size) {
  ++g_allocations;
  // malloc may return null for zero bytes, which would pass for a failure here, so one byte is
  // asked for instead.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
// The library's temporary buffers (stable_sort's, say) come from these: they
// must meet the same free as the rest.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++g_allocations;
  return std::malloc(size == 0 ? 1 : size);
}
// Leaves the counting to the scalar form; adding to the counter here too would count one request
// twice.
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace kv::fw::acl::testing {
std::size_t allocations_on_this_thread() { return g_allocations; }
}  // namespace kv::fw::acl::testing
