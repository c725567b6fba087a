#include <gtest/gtest.h>

#include <string_view>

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

}  // namespace
