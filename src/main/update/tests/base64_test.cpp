/*
 * Runs one table of inputs through both base64 decoders, the one that answers a new string and the
 * one that overwrites its argument, so that the two cannot drift apart. A separate test decodes
 * all 256 byte values with both.
 */
#include <gtest/gtest.h>

#include "kv/shell/update/base64.hpp"

namespace upd = kv::shell::update;

namespace {

struct Base64Case {
    std::string input;
    std::string bytes;  // decoded bytes, or the error text
    bool ok;
};

class DecodeBase64 : public ::testing::TestWithParam<Base64Case> {};

TEST_P(DecodeBase64, DecodesLenientlyOrRefuses) {
    const auto& c = GetParam();
    const auto got = upd::decode_base64(c.input);
    if (c.ok) {
        ASSERT_TRUE(got.has_value()) << got.error();
        EXPECT_EQ(*got, c.bytes);
    } else {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), c.bytes);
    }
}

TEST_P(DecodeBase64, InPlaceGivesTheSameAnswer) {
    const auto& c = GetParam();
    // The table row is const and the decoder overwrites its argument, so it works on a copy.
    std::string text = c.input;
    const auto got = upd::decode_base64_in_place(text);
    if (c.ok) {
        ASSERT_TRUE(got.has_value()) << got.error();
        // On success the decoded bytes are in `text` itself. What a failed call leaves there is
        // not pinned down.
        EXPECT_EQ(text, c.bytes);
    } else {
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error(), c.bytes);
    }
}

// The rows fix the lenient rules: white space is skipped, decoding ends at the first '=', missing
// padding is accepted, and a lone last digit adds nothing. The URL alphabet's '-' and '_' are
// refused. The row with a zero byte gives its length, as the literal would otherwise end there.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeBase64,
    ::testing::Values(Base64Case{"QUJD", "ABC", true}, Base64Case{"QU\nJD", "ABC", true},
                      Base64Case{" Q\tU\r\nJ D ", "ABC", true}, Base64Case{"QQ==", "A", true},
                      Base64Case{"QQ==QUJD", "A", true}, Base64Case{"QQ", "A", true},
                      Base64Case{"QUI", "AB", true}, Base64Case{"Q", "", true},
                      Base64Case{"", "", true}, Base64Case{"=QUJD", "", true},
                      Base64Case{"+/+/", "\xfb\xff\xbf", true}, Base64Case{"QU-D", "bad base64", false},
                      Base64Case{"QU_D", "bad base64", false}, Base64Case{std::string("QUJD\0", 5), "bad base64", false},
                      Base64Case{"QUJD\xc3\xa9", "bad base64", false},
                      // Whole groups and groups broken by white space, in and out of step.
                      Base64Case{"QUJDQUJD\nQUJD QUJDQQ==", "ABCABCABCABCA", true},
                      Base64Case{"QQQUJDQUJD", "A\x04\x14$4\x14$", true}, Base64Case{"QUJDQUJDQU-D", "bad base64", false}));

TEST(DecodeBase64, RoundTripsEveryByteValue) {
    // All 256 byte values, encoded by the usual alphabet with padding.
    std::string bytes;
    // The cast also covers 128 to 255, which are negative where char is signed.
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    const std::string encoded =
        "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xN"
        "Tk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqb"
        "nJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp"
        "6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";
    EXPECT_EQ(upd::decode_base64(encoded).value(), bytes);
    std::string in_place = encoded;
    ASSERT_TRUE(upd::decode_base64_in_place(in_place).has_value());
    EXPECT_EQ(in_place, bytes);
}

}  // namespace
