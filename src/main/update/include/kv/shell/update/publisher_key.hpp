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

// Refuses a key under which the check would mean nothing or nothing could pass: an
// encoding that is not canonical (y not below the field prime), a point of small order
// (the identity, the point of order 2 and the others of order 4 and 8, under which any
// file passes with a trivial signature), or bytes that are no point of the curve.
[[nodiscard]] std::expected<void, std::string> check_publisher_key(const PublisherKey& key);

// Hex (64 digits) or standard base64 (44 characters) of the raw key, checked as above.
[[nodiscard]] std::expected<PublisherKey, std::string> parse_publisher_key(std::string_view text);

// The key built into this shell (build setting KV_UPDATE_PUBLIC_KEY).
[[nodiscard]] const PublisherKey& release_publisher_key();

}  // namespace kv::shell::update
