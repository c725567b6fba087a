/*
 * Pins down the argument rules without starting a process: the rate scale, the language prefix,
 * the cut, the blank test and the final order of arguments. Texts are written as raw bytes, so the
 * difference between bytes and scalar values stays visible.
 */
#include "kv/shell/tts/speak_arguments.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tts = kv::shell::tts;

namespace {

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

struct RateCase {
  float rate;
  const char* expected;
};

class RateArgument : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateArgument, MapsToSpeechToolScale) {
  EXPECT_EQ(tts::rate_argument(GetParam().rate), GetParam().expected) << GetParam().rate;
}

// Rates outside 0.1 to 2.0, infinities included, land on the nearest end, and NaN lands on the
// slow end. 1.005f is stored slightly below 1.005, so it scales to just under 0.5 and rounds to 0.
INSTANTIATE_TEST_SUITE_P(
    Table, RateArgument,
    ::testing::Values(RateCase{1.0f, "0"}, RateCase{5.0f, "100"}, RateCase{2.0f, "100"},
                      RateCase{0.0f, "-90"}, RateCase{-3.0f, "-90"}, RateCase{0.1f, "-90"},
                      RateCase{1.25f, "25"}, RateCase{1.5f, "50"}, RateCase{0.5f, "-50"},
                      // (0.105 - 1) * 100 is -89.5 in single precision: away from zero.
                      RateCase{static_cast<float>(0.105), "-90"},
                      RateCase{1.005f, "0"},
                      RateCase{std::numeric_limits<float>::infinity(), "100"},
                      RateCase{-std::numeric_limits<float>::infinity(), "-90"},
                      RateCase{std::nanf(""), "-90"}));

TEST(RateArgument, HalvesRoundAwayFromZeroBothWays) {
  // 1.125 and 0.875 are exact in binary: +12.5 and -12.5.
  EXPECT_EQ(tts::rate_argument(1.125f), "13");
  EXPECT_EQ(tts::rate_argument(0.875f), "-13");
}

TEST(LanguageArgument, TakesThePartBeforeDashOrUnderscore) {
  EXPECT_EQ(tts::language_argument("fa-IR"), "fa");
  EXPECT_EQ(tts::language_argument("en_US.UTF-8"), "en");
  EXPECT_EQ(tts::language_argument("de"), "de");
  EXPECT_EQ(tts::language_argument(""), "");
  EXPECT_EQ(tts::language_argument("-x"), "");
  // Whichever separator comes first ends the language, here the underscore.
  EXPECT_EQ(tts::language_argument("pt_BR-x"), "pt");
}

TEST(CutText, CountsScalarValuesNotBytes) {
  const std::string persian = repeat("\xD8\xB4", 500);           // U+0634, two bytes
  // 400 values of two bytes each, so 800 bytes remain; a cut by bytes would keep half as many
  // letters.
  EXPECT_EQ(tts::cut_text(persian), repeat("\xD8\xB4", 400));
  const std::string mixed = repeat("a\xF0\x9F\x98\x80", 250);    // "a" + U+1F600
  // Each pair is two values, so the limit of 400 keeps 200 pairs.
  EXPECT_EQ(tts::cut_text(mixed), repeat("a\xF0\x9F\x98\x80", 200));
  const std::string exact = repeat("\xE2\x82\xAC", 400);         // U+20AC, three bytes
  // Exactly at the limit nothing is lost, although the text is 1200 bytes long.
  EXPECT_EQ(tts::cut_text(exact), exact);
  EXPECT_EQ(tts::cut_text("short"), "short");
  EXPECT_EQ(tts::cut_text(""), "");
}

TEST(CutText, MalformedBytesCountOnceAndAreNotSplitFurther) {
  // A lone continuation byte and a truncated sequence each count as one.
  const std::string text = "\x80" "\xE2\x82" "ab";
  // E2 82 is followed by "a", which is no continuation byte, so E2 counts alone and 82 counts
  // again as the next value. A limit of 2 therefore stops right after E2.
  EXPECT_EQ(tts::cut_text(text, 2), "\x80\xE2");
  // The literal is split because a hex escape takes in all hex digits that follow, and "a" is one.
  EXPECT_EQ(tts::cut_text(text, 4), "\x80\xE2\x82" "a");
}

TEST(IsBlank, UsesUnicodeWhiteSpace) {
  EXPECT_TRUE(tts::is_blank(""));
  EXPECT_TRUE(tts::is_blank(" \t\r\n\v\f"));
  EXPECT_TRUE(tts::is_blank("\xC2\xA0\xE3\x80\x80\xE2\x80\x83\xC2\x85\xE2\x80\xA8"));  // NBSP, ideographic, em, NEL, LS
  // U+200B lies just past the range U+2000 to U+200A that counts as white space.
  EXPECT_FALSE(tts::is_blank("\xE2\x80\x8B"));  // zero width space is not white space
  EXPECT_FALSE(tts::is_blank("  a  "));
  EXPECT_FALSE(tts::is_blank("\x80"));
}

TEST(SpeakArguments, OptionsThenEndMarkerThenTextAsOneArgument) {
  using V = std::vector<std::string>;
  EXPECT_EQ(tts::speak_arguments("  two words ", std::nullopt, std::nullopt),
            (V{"-r", "0", "--", "  two words "}));
  // The text "-C" comes after the end marker and stays plain text. The rate 1.5 becomes 50.
  EXPECT_EQ(tts::speak_arguments("-C", std::string_view("fa-IR"), 1.5f),
            (V{"-r", "50", "-l", "fa", "--", "-C"}));
  // An empty language is still a given one, so "-l" is passed with an empty value; nullopt leaves
  // out both arguments.
  EXPECT_EQ(tts::speak_arguments("x", std::string_view(""), std::nullopt),
            (V{"-r", "0", "-l", "", "--", "x"}));
}

}  // namespace
