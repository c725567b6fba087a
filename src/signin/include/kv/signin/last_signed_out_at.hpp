#pragma once
#include <atomic>
#include <cstdint>

namespace kv::signin {

// The sign-out marker value this process has last acted on (0 at start).
// Written only by exchange: by the start-up hand-off, by forget-here, and by
// the sign-out watch when the marker has grown.
inline std::atomic<std::int64_t> LAST_SIGNED_OUT_AT{0};

}  // namespace kv::signin
