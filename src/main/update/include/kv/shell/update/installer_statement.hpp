#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace kv::shell::update {

using Sha256Digest = std::array<std::uint8_t, 32>;

// What the publisher signs for one installer: text lines, each ending in "\n",
// in this order and nothing else:
//   format=kolva-installer/2
//   product=<the product's identifier>
//   version=<the installer's semantic version>
//   sha256=<64 lower-case hex digits: the installer's bytes>
struct InstallerStatement {
    std::string product;
    std::string version;
    Sha256Digest sha256{};
};

inline constexpr std::string_view STATEMENT_FORMAT = "kolva-installer/2";
inline constexpr std::size_t MAX_PRODUCT_SIZE = 128;
inline constexpr std::size_t MAX_VERSION_SIZE = 64;

// Empty when the product identifier may stand in a statement (1 to 128 of
// A-Z a-z 0-9 . _ -), else why not.
[[nodiscard]] std::expected<void, std::string> check_product_identifier(std::string_view product);
// The same for the version: a semantic version of at most 64 characters.
[[nodiscard]] std::expected<void, std::string> check_statement_version(std::string_view version);

// The statement's text. The fields must have passed the checks above.
[[nodiscard]] std::string statement_text(const InstallerStatement& statement);

// Reads a statement written by statement_text, refusing anything else.
[[nodiscard]] std::expected<InstallerStatement, std::string> parse_statement(std::string_view text);

}  // namespace kv::shell::update
