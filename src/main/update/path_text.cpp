/*
 * Tests byte strings for valid UTF-8, or turns them into valid UTF-8 by replacement. Both public
 * functions walk the input with utf8_sequence, whose sign tells a good sequence from a bad one and
 * whose size tells how far to move on.
 */
#include "kv/shell/update/path_text.hpp"

#include <cstdint>

namespace kv::shell::update {
namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or -(length of the maximal
// prefix of a valid sequence, at least 1) when it is invalid.
int utf8_sequence(std::string_view s) {
    // `s` must not be empty. Both callers test for that before calling.
    const auto b0 = static_cast<std::uint8_t>(s[0]);
    if (b0 < 0x80) return 1;
    int need = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 == 0xE0) {
        need = 2, lo = 0xA0;
    } else if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) {
        need = 2;
    } else if (b0 == 0xED) {
        need = 2, hi = 0x9F;
    } else if (b0 == 0xF0) {
        need = 3, lo = 0x90;
    } else if (b0 >= 0xF1 && b0 <= 0xF3) {
        need = 3;
    } else if (b0 == 0xF4) {
        need = 3, hi = 0x8F;
    } else {
        return -1;
    }
    for (int i = 1; i <= need; ++i) {
        // The answer is never 0, so the callers' loops always advance. For E2 82 at the end of the
        // input, i reaches 2 and the answer is -2, so both bytes become one replacement.
        if (static_cast<std::size_t>(i) >= s.size()) return -i;
        const auto b = static_cast<std::uint8_t>(s[static_cast<std::size_t>(i)]);
        // Only the second byte has narrowed limits. They shut out overlong forms (after E0 and
        // F0), surrogates (after ED) and values above U+10FFFF (after F4).
        const std::uint8_t min = i == 1 ? lo : 0x80;
        const std::uint8_t max = i == 1 ? hi : 0xBF;
        if (b < min || b > max) return -i;
    }
    return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    while (!bytes.empty()) {
        const int n = utf8_sequence(bytes);
        if (n < 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const int n = utf8_sequence(bytes);
        if (n > 0) {
            out.append(bytes.substr(0, static_cast<std::size_t>(n)));
            bytes.remove_prefix(static_cast<std::size_t>(n));
        } else {
            // These three bytes are U+FFFD, the replacement character.
            out.append("\xEF\xBF\xBD");
            bytes.remove_prefix(static_cast<std::size_t>(-n));
        }
    }
    return out;
}

}  // namespace kv::shell::update
