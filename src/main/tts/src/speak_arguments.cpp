/*
 * Builds the speech tool's argument vector from text, language and rate. cut_text and is_blank
 * both step through the text with decode_one, so they agree on what one character is. They expect
 * to be used in that order, cut first, with the result passed to speak_arguments.
 */
#include "kv/shell/tts/speak_arguments.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kv::shell::tts {
namespace {

struct Scalar {
  char32_t value;
  std::size_t length;
};

// This value is not white space, so a text holding a malformed byte is never blank.
constexpr char32_t kMalformed = 0xFFFD;

// Decodes the UTF-8 sequence at the start of `s` (non-empty). Anything that
// is not a well-formed, shortest-form sequence of a scalar value is taken
// as one malformed byte.
Scalar decode_one(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t value = 0;
  // The smallest value that needs this length. The bytes C0 80 decode to 0, below 0x80, and are
  // therefore malformed.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2; value = b0 & 0x1F; min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3; value = b0 & 0x0F; min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4; value = b0 & 0x07; min = 0x10000;
  } else {
    return {kMalformed, 1};
  }
  // A sequence cut off by the end of the text yields its first byte alone; the next call starts at
  // the byte after it.
  if (s.size() < len) return {kMalformed, 1};
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return {kMalformed, 1};
    value = (value << 6) | (b & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {kMalformed, 1};
  }
  return {value, len};
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view cut_text(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < limit && pos < text.size(); ++count) {
    pos += decode_one(text.substr(pos)).length;
  }
  // The result is a view into the caller's text and lives no longer than that text.
  return text.substr(0, pos);
}

bool is_blank(std::string_view text) {
  while (!text.empty()) {
    const Scalar c = decode_one(text);
    if (!is_white_space(c.value)) return false;
    text.remove_prefix(c.length);
  }
  return true;
}

std::string rate_argument(float rate) {
  // fmax/fmin treat a NaN rate as missing, which lands on the slowest rate.
  float x = std::fmax(0.1f, rate);
  x = std::fmin(2.0f, x);
  // For example, 1.25 gives 25, and 5.0 is first limited to 2.0 and gives 100. NaN is already gone
  // here, which matters because converting it to an integer is undefined.
  const float y = (x - 1.0f) * 100.0f;
  const float rounded = std::round(y);  // halves away from zero
  const auto r = std::clamp(static_cast<std::int32_t>(rounded), std::int32_t{-100},
                            std::int32_t{100});
  return std::to_string(r);
}

std::string_view language_argument(std::string_view lang) {
  // With no separator the search gives npos and the whole name is kept; "-x" gives an empty
  // string.
  return lang.substr(0, lang.find_first_of("-_"));
}

std::vector<std::string> speak_arguments(std::string_view cut,
                                         std::optional<std::string_view> lang,
                                         std::optional<float> rate) {
  std::vector<std::string> args{"-r", rate_argument(rate.value_or(1.0f))};
  if (lang) {
    args.emplace_back("-l");
    args.emplace_back(language_argument(*lang));
  }
  // Ends the options, so a text such as "-C" is spoken and not taken as the cancel option.
  args.emplace_back("--");
  args.emplace_back(cut);
  return args;
}

}  // namespace kv::shell::tts
