#include "kv/shell/update/base64.hpp"

#include <array>
#include <cstdint>

namespace kv::shell::update {
namespace {

// Per byte: its six bits, or one of the marks below.
constexpr std::uint8_t SKIP = 0x40;  // tab, LF, CR, space
constexpr std::uint8_t END = 0x41;   // '='
constexpr std::uint8_t BAD = 0x42;

constexpr std::array<std::uint8_t, 256> make_table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = BAD;
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A');
    for (int c = 'a'; c <= 'z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 26);
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0' + 52);
    t['+'] = 62;
    t['/'] = 63;
    t['\t'] = t['\n'] = t['\r'] = t[' '] = SKIP;
    t['='] = END;
    return t;
}

constexpr auto TABLE = make_table();

// Decodes `text` into `out`, which may be `text` itself: every step writes at most as many
// bytes as it has read, so the output never overtakes the input. Answers the number of
// bytes written.
std::expected<std::size_t, std::string> decode_into(std::string_view text, char* out) {
    // Installers arrive in chunks of a megabyte or more: whole groups of four plain
    // characters (the usual case) take one step each.
    char* put = out;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = in + text.size();
    std::uint32_t bits = 0;
    int bit_count = 0;
    while (in < end) {
        if (bit_count == 0 && end - in >= 4) {
            const std::uint32_t a = TABLE[in[0]], b = TABLE[in[1]], c = TABLE[in[2]], d = TABLE[in[3]];
            if ((a | b | c | d) < 64) {
                const std::uint32_t group = (a << 18) | (b << 12) | (c << 6) | d;
                put[0] = static_cast<char>(group >> 16);
                put[1] = static_cast<char>((group >> 8) & 0xFFu);
                put[2] = static_cast<char>(group & 0xFFu);
                put += 3;
                in += 4;
                continue;
            }
        }
        const std::uint8_t value = TABLE[*in++];
        if (value == SKIP) continue;
        if (value == END) break;
        if (value == BAD) return std::unexpected("bad base64");
        bits = (bits << 6) | value;
        bit_count += 6;
        if (bit_count >= 8) {
            bit_count -= 8;
            *put++ = static_cast<char>((bits >> bit_count) & 0xFFu);
        }
        bits &= (1u << bit_count) - 1u;  // keep only the bits not yet emitted
    }
    return static_cast<std::size_t>(put - out);
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');  // sized once
    const auto size = decode_into(text, out.data());
    if (!size) return std::unexpected(size.error());
    out.resize(*size);
    return out;
}

std::expected<void, std::string> decode_base64_in_place(std::string& text) {
    const auto size = decode_into(text, text.data());
    if (!size) return std::unexpected(size.error());
    text.resize(*size);
    return {};
}

}  // namespace kv::shell::update
