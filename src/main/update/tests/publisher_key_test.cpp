#include <gtest/gtest.h>

#include "kv/shell/update/publisher_key.hpp"

namespace upd = kv::shell::update;

namespace {

TEST(PublisherKey, HexAndBase64GiveTheSameKey) {
    const auto hex = upd::parse_publisher_key("193084578c8095f8199cca0fb79e15cd8218aef2c7ae947cc91709e91dedbf70");
    const auto b64 = upd::parse_publisher_key("GTCEV4yAlfgZnMoPt54VzYIYrvLHrpR8yRcJ6R3tv3A=");
    ASSERT_TRUE(hex.has_value()) << hex.error();
    ASSERT_TRUE(b64.has_value()) << b64.error();
    EXPECT_EQ(hex->bytes, b64->bytes);
    EXPECT_EQ(hex->bytes[0], 0x19);
    EXPECT_EQ(hex->bytes[31], 0x70);
}

TEST(PublisherKey, MalformedTextIsRefused) {
    for (const char* bad : {"", "1930", "193084578c8095f8199cca0fb79e15cd8218aef2c7ae947cc91709e91dedbf7g",
                            "GTCEV4yAlfgZnMoPt54VzYIYrvLHrpR8yRcJ6R3tv3A", "GTCEV4yAlfgZnMoPt54VzYIYrvLHrpR8yRcJ6R3tv=A="}) {
        EXPECT_FALSE(upd::parse_publisher_key(bad).has_value()) << bad;
    }
}

TEST(PublisherKey, BuiltInKeyIsUsable) {
    // Whatever the build setting says, it parsed into some 32-byte key (the build checks its form).
    const auto& key = upd::release_publisher_key();
    EXPECT_NE(key.bytes, (std::array<std::uint8_t, 32>{}));
}

}  // namespace
