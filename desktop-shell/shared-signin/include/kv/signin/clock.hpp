#pragma once
#include <cstdint>

namespace kv::signin {

// Wall-clock milliseconds since the Unix epoch; 0 before the epoch.
std::int64_t now_ms();

}  // namespace kv::signin
