#pragma once

#include <string>
#include <string_view>

namespace kv::url::detail {

// Decodes `bytes` as UTF-8 the way the web does and encodes it again: every
// ill-formed sequence becomes U+FFFD, so the result is always valid UTF-8.
std::string utf8_sanitize(std::string_view bytes);

bool is_ascii(std::string_view bytes);

}  // namespace kv::url::detail
