/*
 * Checks the age rule for a lock file, using fixed pairs of modification time and present time
 * instead of a real file or clock.
 */
#include <gtest/gtest.h>

#include "lock_rules.hpp"

namespace {

struct StaleCase {
  const char* name;
  timespec mtime;
  timespec now;
  bool stale;
};

class LockStaleRule : public ::testing::TestWithParam<StaleCase> {};

TEST_P(LockStaleRule, Judges) {
  EXPECT_EQ(kv::signin::lock_is_stale(GetParam().mtime, GetParam().now), GetParam().stale);
}

// Stale means more than 20 s old, to the nanosecond. In "19_999_s" the seconds differ by 20 but
// the nanoseconds bring the age down to 19.999 s, so both fields must count. A time in the future
// is never stale.
INSTANTIATE_TEST_SUITE_P(
    Table, LockStaleRule,
    ::testing::Values(StaleCase{"exactly_20_s", {1000, 500}, {1020, 500}, false},
                      StaleCase{"one_ns_past_20_s", {1000, 500}, {1020, 501}, true},
                      StaleCase{"20_001_s", {1000, 0}, {1020, 1'000'000}, true},
                      StaleCase{"19_999_s", {1000, 999'000'000}, {1020, 998'000'000}, false},
                      StaleCase{"fresh", {1000, 0}, {1001, 0}, false},
                      StaleCase{"future", {2000, 0}, {1000, 0}, false},
                      StaleCase{"far_future", {1'000'000'000, 0}, {1000, 0}, false},
                      StaleCase{"hours_old", {1000, 0}, {1000 + 3600, 0}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
