#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv::url::detail {

// Parses a host and returns its serialisation: a lower-case ASCII domain,
// dotted-decimal IPv4, bracketed compressed IPv6, or (when `opaque`, for
// non-special schemes) the percent-encoded text. nullopt when not a host.
std::optional<std::string> parse_host(std::string_view input, bool opaque);

}  // namespace kv::url::detail
