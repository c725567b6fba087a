#pragma once
// Counts heap allocations made by the current thread, through a replaced
// global operator new (linked once into each test and benchmark binary).
#include <cstddef>

namespace kv::fw::acl::testing {

std::size_t allocations_on_this_thread();

}  // namespace kv::fw::acl::testing
