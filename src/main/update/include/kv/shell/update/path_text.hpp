#pragma once

#include <string>
#include <string_view>

namespace kv::shell::update {

[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

}  // namespace kv::shell::update
