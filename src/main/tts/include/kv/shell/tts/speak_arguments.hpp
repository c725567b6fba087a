#pragma once
// The pure rules that turn a speech request into the argument vector of the
// speech tool: the length cut, the blank test, the rate and language options.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv::shell::tts {

// Longest text handed to the speech tool, in Unicode scalar values.
inline constexpr std::size_t MAX_SPOKEN_CHARS = 400;

// The first `limit` scalar values of UTF-8 `text` (all of it when shorter).
// A malformed byte counts as one value, so the cut never splits a sequence.
std::string_view cut_text(std::string_view text, std::size_t limit = MAX_SPOKEN_CHARS);

// True when `text` is empty or holds only Unicode White_Space characters.
bool is_blank(std::string_view text);

// The "-r" value for a speaking rate: 0.1..2.0 maps to -90..100, halves
// rounded away from zero, computed in single precision.
std::string rate_argument(float rate);

// The "-l" value: the part of a locale name before its first '-' or '_'.
std::string_view language_argument(std::string_view lang);

// Everything after the program name, for an already cut text:
// "-r" R, then "-l" L when a language is given, then "--" and the text.
std::vector<std::string> speak_arguments(std::string_view cut,
                                         std::optional<std::string_view> lang,
                                         std::optional<float> rate);

}  // namespace kv::shell::tts
