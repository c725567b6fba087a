#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "kv/shell/update/installer_statement.hpp"
#include "kv/shell/update/publisher_key.hpp"

namespace kv::shell::update {

// A signed installer is the installer's bytes followed by a trailer:
//   the statement (see installer_statement.hpp), N bytes of text
//   the Ed25519 signature of the statement's bytes, 64 bytes
//   N as 8 decimal digits ("00000142")
//   the magic "KVINSIG2"
// so the last 16 bytes say how long the trailer is: N + 80.
inline constexpr std::string_view SIGNATURE_MAGIC = "KVINSIG2";
inline constexpr std::size_t SIGNATURE_SIZE = 64;
inline constexpr std::size_t LENGTH_DIGITS = 8;
inline constexpr std::size_t FOOTER_SIZE = LENGTH_DIGITS + 8;
inline constexpr std::size_t MAX_STATEMENT_SIZE = 1024;

inline constexpr std::string_view SIGNATURE_INVALID = "installer signature invalid";

using Signature = std::array<std::uint8_t, SIGNATURE_SIZE>;

struct Trailer {
    std::string statement;  // the signed text, as it stands in the file
    Signature signature{};

    [[nodiscard]] std::size_t size() const { return statement.size() + SIGNATURE_SIZE + FOOTER_SIZE; }
    // The trailer's bytes as they follow the installer.
    [[nodiscard]] std::string bytes() const;
};

// What the running shell accepts: signed with `key`, for `product`, and not older than
// `running_version` (the same version is accepted, to install again).
struct InstallerPolicy {
    PublisherKey key;
    std::string product;
    std::string running_version;
};

// SHA-256 of the first `length` bytes of an open file, read in fixed-size blocks.
// A read failure gives the operating system's text.
[[nodiscard]] std::expected<Sha256Digest, std::string> sha256_of_file_prefix(int fd, std::uint64_t length);

// The trailer at the end of an open file of `file_size` bytes. A missing or malformed
// one gives "installer signature invalid"; a read failure the operating system's text.
[[nodiscard]] std::expected<Trailer, std::string> read_trailer(int fd, std::uint64_t file_size);

// Checks the trailer's signature with the policy's key, then its product and version
// against the policy, then that the first `installer_size` bytes of the open file have
// the digest it names. Answers the signed statement. A bad signature or digest gives
// "installer signature invalid"; another product "installer is for another product: ID";
// an older version "installer version V is older than this shell's version W".
[[nodiscard]] std::expected<InstallerStatement, std::string> check_installer(int fd, std::uint64_t installer_size,
                                                                            const Trailer& trailer,
                                                                            const InstallerPolicy& policy);

}  // namespace kv::shell::update
