#pragma once
// Small text rules of the sign-in library, for the environment readers, the
// marker, the locale rule, the blank test, the stored secret and the
// hand-off path.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kv::signin::text {

// True when the bytes form well-formed UTF-8.
bool is_utf8(std::string_view s);

// Strips Unicode White_Space from both ends. Bytes that do not decode as
// UTF-8 stop the trimming, so invalid text is never shortened past them.
std::string_view trim_white_space(std::string_view s);

// A signed 64-bit decimal with an optional leading '+' or '-' and nothing
// else; nothing when empty, out of range or holding other characters.
std::optional<std::int64_t> parse_i64(std::string_view s);

}  // namespace kv::signin::text
