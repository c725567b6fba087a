#include "kv/shell/update/publisher_key.hpp"

#include <cstdio>
#include <cstdlib>

#include "kv/base/hex_digit.hpp"
#include "kv/shell/update/base64.hpp"
#include "kv_update_release_key.hpp"

namespace kv::shell::update {

std::expected<PublisherKey, std::string> parse_publisher_key(std::string_view text) {
    PublisherKey key;
    if (text.size() == 2 * key.bytes.size()) {
        for (std::size_t i = 0; i < key.bytes.size(); ++i) {
            const int hi = kv::base::hex_digit_value(text[2 * i]);
            const int lo = kv::base::hex_digit_value(text[2 * i + 1]);
            if (hi < 0 || lo < 0) return std::unexpected("publisher key: bad hex digit");
            key.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
        return key;
    }
    if (text.size() == 44 && text.ends_with("=") && !text.substr(0, 43).contains('=')) {
        const auto raw = decode_base64(text);
        if (raw && raw->size() == key.bytes.size()) {
            for (std::size_t i = 0; i < key.bytes.size(); ++i) key.bytes[i] = static_cast<std::uint8_t>((*raw)[i]);
            return key;
        }
    }
    return std::unexpected("publisher key: expected 64 hex digits or 44 base64 characters of a 32-byte key");
}

const PublisherKey& release_publisher_key() {
    static const PublisherKey key = [] {
        auto parsed = parse_publisher_key(RELEASE_PUBLIC_KEY_TEXT);
        if (!parsed) {
            // The build checks the setting, so this is a broken build: stop rather than
            // accept installers against an unknown key.
            std::fprintf(stderr, "kolva update: built-in %s\n", parsed.error().c_str());
            std::abort();
        }
        return *parsed;
    }();
    return key;
}

}  // namespace kv::shell::update
