/*
 * Fixes the whole-number percentage worked out from received and total bytes, and the exact JSON
 * text of a progress record.
 */
#include <gtest/gtest.h>

#include "kv/shell/update/update_progress.hpp"

namespace upd = kv::shell::update;

namespace {

TEST(ProgressPercent, RoundsHalfAwayFromZeroAndCapsAt100) {
    EXPECT_EQ(upd::progress_percent(333, 1000), 33);
    EXPECT_EQ(upd::progress_percent(666, 1000), 67);
    // 99.9 rounds up, so 100 can appear before the last byte has arrived.
    EXPECT_EQ(upd::progress_percent(999, 1000), 100);
    EXPECT_EQ(upd::progress_percent(1000, 1000), 100);
    EXPECT_EQ(upd::progress_percent(1500, 1000), 100);
    EXPECT_EQ(upd::progress_percent(1, 8), 13);  // 12.5 rounds up
    EXPECT_EQ(upd::progress_percent(0, 1000), 0);
}

// A total of 0 means unknown, whatever has been received; -1 keeps that apart from a true 0
// percent.
TEST(ProgressPercent, UnknownTotalGivesMinusOne) {
    EXPECT_EQ(upd::progress_percent(0, 0), -1);
    EXPECT_EQ(upd::progress_percent(12345, 0), -1);
}

TEST(UpdateProgress, JsonKeysInOrder) {
    const upd::UpdateProgress p{999, 1000, 100};
    EXPECT_EQ(p.to_json_text(), R"({"received":999,"total":1000,"percent":100})");
    const upd::UpdateProgress unknown{7, 0, -1};
    EXPECT_EQ(unknown.to_json_text(), R"({"received":7,"total":0,"percent":-1})");
}

}  // namespace
