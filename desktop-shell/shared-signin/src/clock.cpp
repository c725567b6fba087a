/*
 * Reads the wall clock as whole milliseconds since the Unix epoch, 0 on failure.
 */
#include <kv/signin/clock.hpp>

#include <ctime>

namespace kv::signin {

std::int64_t now_ms() {
  timespec ts{};
  if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

}  // namespace kv::signin
