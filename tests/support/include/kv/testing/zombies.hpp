#pragma once
// Children of this process that ended and were never waited for.
#include <sys/types.h>

#include <vector>

namespace kv::testing {

// Process ids of this process's children in state Z, from /proc.
std::vector<pid_t> zombie_children();

}  // namespace kv::testing
