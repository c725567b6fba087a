#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kv::shell::update {

// The raw 32-byte Ed25519 public key that installers must be signed with.
struct PublisherKey {
    std::array<std::uint8_t, 32> bytes{};
};

// Hex (64 digits) or standard base64 (44 characters) of the raw key.
[[nodiscard]] std::expected<PublisherKey, std::string> parse_publisher_key(std::string_view text);

// The key built into this shell (build setting KV_UPDATE_PUBLIC_KEY).
[[nodiscard]] const PublisherKey& release_publisher_key();

}  // namespace kv::shell::update
