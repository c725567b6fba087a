#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kv::shell::update {

// Lenient base64 as the page sends it: tab, LF, CR and space are skipped, the first '='
// ends the input, leftover bits are dropped; any other byte gives "bad base64".
[[nodiscard]] std::expected<std::string, std::string> decode_base64(std::string_view text);

// The same decoding, written over the text itself, which then holds the bytes: a chunk of
// an installer needs no second buffer. After an error the text's contents are undefined.
[[nodiscard]] std::expected<void, std::string> decode_base64_in_place(std::string& text);

}  // namespace kv::shell::update
