#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kv::shell::update {

// Lenient base64 as the page sends it: tab, LF, CR and space are skipped, the first '='
// ends the input, leftover bits are dropped; any other byte gives "bad base64".
[[nodiscard]] std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace kv::shell::update
