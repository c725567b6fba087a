#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv/base/hex_digit.hpp"

namespace {

TEST(HexDigit, EveryByteValue) {
  constexpr std::string_view lower = "0123456789abcdef";
  constexpr std::string_view upper = "0123456789ABCDEF";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    int want = -1;
    if (auto at = lower.find(c); at != std::string_view::npos) want = static_cast<int>(at);
    if (auto at = upper.find(c); at != std::string_view::npos) want = static_cast<int>(at);
    EXPECT_EQ(kv::base::hex_digit_value(c), want) << "byte " << b;
  }
}

TEST(HexLower, TwoLowerCaseDigitsPerByteHighHalfFirst) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::string want;
  };
  const Case cases[] = {
      {{}, ""},
      {{0x00}, "00"},
      {{0x0f, 0xf0}, "0ff0"},
      {{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}, "0123456789abcdef"},
      {{0xff, 0x00, 0xa5}, "ff00a5"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::base::hex_lower(c.bytes), c.want);
}

TEST(HexLower, EveryByteValueReadsBack) {
  for (int b = 0; b < 256; ++b) {
    const std::uint8_t byte = static_cast<std::uint8_t>(b);
    const std::string text = kv::base::hex_lower(std::span(&byte, 1));
    ASSERT_EQ(text.size(), 2U);
    EXPECT_EQ(kv::base::hex_digit_value(text[0]) * 16 + kv::base::hex_digit_value(text[1]), b) << text;
    EXPECT_EQ(text.find_first_of("ABCDEF"), std::string::npos) << text;
  }
}

}  // namespace
