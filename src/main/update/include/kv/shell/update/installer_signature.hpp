#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "kv/shell/update/publisher_key.hpp"

namespace kv::shell::update {

// A signed installer is the installer's bytes followed by an 80-byte trailer:
//   magic "KVINSIG1" (8 bytes)
//   Ed25519 signature of the SHA-256 digest of the installer's bytes (64 bytes)
//   the trailer's length, 80, as an unsigned 64-bit little-endian integer (8 bytes)
inline constexpr std::string_view SIGNATURE_MAGIC = "KVINSIG1";
inline constexpr std::size_t SIGNATURE_SIZE = 64;
inline constexpr std::size_t TRAILER_SIZE = 8 + SIGNATURE_SIZE + 8;

inline constexpr std::string_view SIGNATURE_INVALID = "installer signature invalid";

using Sha256Digest = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, SIGNATURE_SIZE>;

// The trailer bytes for a signature.
[[nodiscard]] std::array<std::uint8_t, TRAILER_SIZE> make_trailer(const Signature& signature);

// SHA-256 of the first `length` bytes of an open file, read in fixed-size blocks.
// A read failure gives the operating system's text.
[[nodiscard]] std::expected<Sha256Digest, std::string> sha256_of_file_prefix(int fd, std::uint64_t length);

// Checks the trailer of the open file of size `file_size` against the key and answers the
// installer's length without the trailer. A missing, malformed or wrong signature gives
// "installer signature invalid"; a read failure the operating system's text.
[[nodiscard]] std::expected<std::uint64_t, std::string> verify_installer_signature(
    int fd, std::uint64_t file_size, const PublisherKey& key);

}  // namespace kv::shell::update
