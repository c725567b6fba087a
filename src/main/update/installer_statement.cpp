/*
 * Writes an installer statement as a fixed four-line text and reads that text back. The lines are
 * format, product, version and sha256, in that order and with a newline after each. The parser
 * eats the text from the front, one line per take_line call, so the calls must keep that order. It
 * puts the product and version through the two public checks, whereas the writer emits its fields
 * unchecked.
 */
#include "kv/shell/update/installer_statement.hpp"

#include <algorithm>

#include "kv/base/hex_digit.hpp"
#include "kv/base/semver.hpp"

namespace kv::shell::update {
namespace {

// The ranges are spelled out in ASCII, so the locale plays no part. Neither '=' nor a newline is
// accepted, so a checked product cannot add a line to the statement.
bool identifier_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// Takes "key=value\n" off the front of `text` and answers the value.
std::expected<std::string_view, std::string> take_line(std::string_view& text, std::string_view key) {
    // A line counts only when a newline ends it. With key "product", the text
    // "product=a\nversion=1.0.0\n" answers "a" and leaves "version=1.0.0\n"; on an error `text`
    // stays as it was.
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return std::unexpected("statement: line " + std::string(key) + " missing");
    const std::string_view line = text.substr(0, end);
    // The size test comes before the index, so a line that is just the key is refused without
    // reading past its end.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') {
        return std::unexpected("statement: expected " + std::string(key) + "=");
    }
    text.remove_prefix(end + 1);
    return line.substr(key.size() + 1);
}

}  // namespace

std::expected<void, std::string> check_product_identifier(std::string_view product) {
    if (product.empty() || product.size() > MAX_PRODUCT_SIZE || !std::ranges::all_of(product, identifier_char)) {
        return std::unexpected("product identifier must be 1 to 128 of A-Z a-z 0-9 . _ -");
    }
    return {};
}

std::expected<void, std::string> check_statement_version(std::string_view version) {
    // The length limit comes first, so the parser never sees an overlong version.
    if (version.size() > MAX_VERSION_SIZE) return std::unexpected("version longer than 64 characters");
    if (auto parsed = kv::base::SemVer::parse(version); !parsed) return std::unexpected("version: " + parsed.error());
    return {};
}

std::string statement_text(const InstallerStatement& statement) {
    std::string text;
    text += "format=";
    text += STATEMENT_FORMAT;
    text += "\nproduct=" + statement.product;
    text += "\nversion=" + statement.version;
    text += "\nsha256=" + kv::base::hex_lower(statement.sha256);
    text += '\n';
    return text;
}

std::expected<InstallerStatement, std::string> parse_statement(std::string_view text) {
    // The answers are views into the caller's buffer; they are copied into strings only once all
    // four lines have been read.
    auto format = take_line(text, "format");
    if (!format) return std::unexpected(format.error());
    if (*format != STATEMENT_FORMAT) return std::unexpected("statement: unknown format");
    auto product = take_line(text, "product");
    if (!product) return std::unexpected(product.error());
    if (auto ok = check_product_identifier(*product); !ok) return std::unexpected("statement: " + ok.error());
    auto version = take_line(text, "version");
    if (!version) return std::unexpected(version.error());
    if (auto ok = check_statement_version(*version); !ok) return std::unexpected("statement: " + ok.error());
    auto sha256 = take_line(text, "sha256");
    if (!sha256) return std::unexpected(sha256.error());
    if (!text.empty()) return std::unexpected("statement: text after the sha256 line");

    InstallerStatement statement{std::string(*product), std::string(*version), {}};
    // Two digits stand for one byte, so the exact length makes both indexes in the loop valid.
    if (sha256->size() != 2 * statement.sha256.size()) return std::unexpected("statement: sha256 is not 64 hex digits");
    for (std::size_t i = 0; i < statement.sha256.size(); ++i) {
        const char hi = (*sha256)[2 * i];
        const char lo = (*sha256)[2 * i + 1];
        // Lower case only, so that one digest has one statement.
        if ((hi >= 'A' && hi <= 'F') || (lo >= 'A' && lo <= 'F') || kv::base::hex_digit_value(hi) < 0 ||
            kv::base::hex_digit_value(lo) < 0) {
            return std::unexpected("statement: sha256 is not 64 lower-case hex digits");
        }
        statement.sha256[i] = static_cast<std::uint8_t>(kv::base::hex_digit_value(hi) * 16 + kv::base::hex_digit_value(lo));
    }
    return statement;
}

}  // namespace kv::shell::update
