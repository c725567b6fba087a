#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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

struct WeakKey {
    const char* what;
    const char* text;
    const char* reason;
};

class PublisherKeyRefused : public ::testing::TestWithParam<WeakKey> {};

// Under a key of small order any file passes with a trivial signature; such keys, and
// encodings that are not canonical or not on the curve, are refused when read.
TEST_P(PublisherKeyRefused, WithItsReason) {
    const auto key = upd::parse_publisher_key(GetParam().text);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error(), GetParam().reason);
}

constexpr const char* SMALL = "publisher key: a point of small order, under which any file would pass the check";
constexpr const char* NOT_CANONICAL = "publisher key: not a canonical encoding (y is not below 2^255 - 19)";

INSTANTIATE_TEST_SUITE_P(
    Table, PublisherKeyRefused,
    ::testing::Values(
        WeakKey{"identity", "0100000000000000000000000000000000000000000000000000000000000000", SMALL},
        WeakKey{"identity_base64", "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=", SMALL},
        WeakKey{"identity_negative_zero", "0100000000000000000000000000000000000000000000000000000000000080", SMALL},
        WeakKey{"order_2", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", SMALL},
        WeakKey{"order_2_negative_zero", "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", SMALL},
        WeakKey{"order_4", "0000000000000000000000000000000000000000000000000000000000000000", SMALL},
        WeakKey{"order_4_other", "0000000000000000000000000000000000000000000000000000000000000080", SMALL},
        WeakKey{"order_8_a", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", SMALL},
        WeakKey{"order_8_b", "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", SMALL},
        WeakKey{"order_8_c", "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", SMALL},
        WeakKey{"order_8_d", "C7176A703D4DD84FBA3C0B760D10670F2A2053FA2C39CCC64EC7FD7792AC03FA", SMALL},
        // y = p and y = p + 1 encode the order-4 point and the identity once more.
        WeakKey{"p", "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", NOT_CANONICAL},
        WeakKey{"p_plus_1", "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", NOT_CANONICAL},
        WeakKey{"largest_y", "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", NOT_CANONICAL},
        // y = 2 has no x on the curve.
        WeakKey{"not_on_curve", "0200000000000000000000000000000000000000000000000000000000000000",
                "publisher key: not a point of the curve"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(PublisherKey, CheckRefusesAnUnsetKey) {
    // A key never read from text is all zeros: a point of small order, refused as well.
    EXPECT_FALSE(upd::check_publisher_key(upd::PublisherKey{}).has_value());
}

TEST(PublisherKey, BuiltInKeyIsUsable) {
    EXPECT_TRUE(upd::check_publisher_key(upd::release_publisher_key()).has_value());
}

// The bytes of the build setting KV_UPDATE_PUBLIC_KEY, read here on their
// own: the hex form digit by digit, the base64 form through the parser
// (whose two forms are held equal above).
std::array<std::uint8_t, 32> configured_key_bytes() {
    const std::string_view text = KV_CONFIGURED_PUBLIC_KEY;
    std::array<std::uint8_t, 32> bytes{};
    if (text.size() != 64) return upd::parse_publisher_key(text).value().bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<std::uint8_t>(std::stoi(std::string(text.substr(2 * i, 2)), nullptr, 16));
    }
    return bytes;
}

TEST(PublisherKey, BuiltInKeyIsTheConfiguredOne) {
    EXPECT_EQ(upd::release_publisher_key().bytes, configured_key_bytes());
}

}  // namespace
