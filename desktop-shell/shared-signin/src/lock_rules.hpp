#pragma once
#include <ctime>

namespace kv::signin {

// A lock file is stale when the wall clock is more than 20 s past its
// modification time; exactly 20 s is still held, a future time never stale.
bool lock_is_stale(const timespec& mtime, const timespec& now);

}  // namespace kv::signin
