/*
 * Reads an Ed25519 public key from hex or base64 text and refuses one that cannot serve.
 * parse_publisher_key decodes the text and then hands the bytes to check_publisher_key, so a key
 * it answers has passed the curve checks too. Those checks run in a fixed order: canonical
 * encoding, small order, then membership of the curve. A failure to compute gets its own message,
 * apart from a verdict on the key.
 */
#include "kv/shell/update/publisher_key.hpp"

#include <algorithm>
#include <optional>

#include "kv/base/hex_digit.hpp"
#include "kv/shell/update/base64.hpp"
#include "kv/shell/update/openssl_handles.hpp"

namespace kv::shell::update {
namespace {

using Bytes32 = std::array<std::uint8_t, 32>;

// The y coordinates (little-endian, sign bit clear) of the eight points of small order:
// 0 (order 4, both signs), 1 (the identity), p - 1 (order 2) and the two of order 8.
constexpr std::array<Bytes32, 5> SMALL_ORDER_Y{{
    {0x00},
    {0x01},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4, 0x89, 0xf2, 0xef, 0x98, 0xf0,
     0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6, 0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b, 0x76, 0x0d, 0x10, 0x67, 0x0f,
     0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39, 0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
}};

constexpr std::string_view UNCHECKABLE = "publisher key: cannot be checked";

// Whether some x satisfies -x^2 + y^2 = 1 + d x^2 y^2 (mod p): x^2 = (y^2 - 1) / (d y^2 + 1)
// must be a square. Answers nullopt when OpenSSL cannot compute.
std::optional<bool> on_curve(const BIGNUM* y, const BIGNUM* p, BN_CTX* ctx) {
    // BN_new can answer null, so all eight are tested together before the first use.
    BignumPtr y2(BN_new()), u(BN_new()), v(BN_new()), d(BN_new()), x2(BN_new()), root(BN_new());
    BignumPtr num(BN_new()), den(BN_new());
    if (!y2 || !u || !v || !d || !x2 || !root || !num || !den) return std::nullopt;
    // d = -121665 / 121666 (mod p)
    if (BN_set_word(num.get(), 121665) != 1 || BN_sub(num.get(), p, num.get()) != 1 ||
        BN_set_word(den.get(), 121666) != 1 || BN_mod_inverse(den.get(), den.get(), p, ctx) == nullptr ||
        BN_mod_mul(d.get(), num.get(), den.get(), p, ctx) != 1) {
        return std::nullopt;
    }
    // u becomes y^2 - 1 and v becomes d y^2 + 1. For y = 0 the subtraction gives -1, which
    // BN_nnmod brings back to p - 1. Since -1/d is not a square modulo p, v is never 0, so a
    // failed inverse means that OpenSSL could not compute and says nothing about the key.
    if (BN_mod_sqr(y2.get(), y, p, ctx) != 1 || BN_sub(u.get(), y2.get(), BN_value_one()) != 1 ||
        BN_nnmod(u.get(), u.get(), p, ctx) != 1 || BN_mod_mul(v.get(), d.get(), y2.get(), p, ctx) != 1 ||
        BN_add(v.get(), v.get(), BN_value_one()) != 1 || BN_nnmod(v.get(), v.get(), p, ctx) != 1 ||
        BN_mod_inverse(v.get(), v.get(), p, ctx) == nullptr || BN_mod_mul(x2.get(), u.get(), v.get(), p, ctx) != 1) {
        return std::nullopt;
    }
    // BN_mod_sqrt checks its answer and fails when x2 is no square.
    return BN_mod_sqrt(root.get(), x2.get(), p, ctx) != nullptr;
}

}  // namespace

std::expected<void, std::string> check_publisher_key(const PublisherKey& key) {
    const ClearOpensslErrors clear_errors;
    // The sign bit is cleared in a copy; the caller's key keeps it.
    Bytes32 y_bytes = key.bytes;
    y_bytes[31] &= 0x7f;  // the top bit is the sign of x

    BnCtxPtr ctx(BN_CTX_new());
    BignumPtr p(BN_new());
    BignumPtr y(BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), nullptr));
    // p = 2^255 - 19
    if (!ctx || !p || !y || BN_set_bit(p.get(), 255) != 1 || BN_sub_word(p.get(), 19) != 1) {
        return std::unexpected(std::string(UNCHECKABLE));
    }
    // This must come before the table lookup. A value such as p + 1 names the same point as 1 but
    // has other bytes, so it would slip past the byte comparison below.
    if (BN_cmp(y.get(), p.get()) >= 0) return std::unexpected("publisher key: not a canonical encoding (y is not below 2^255 - 19)");
    if (std::ranges::find(SMALL_ORDER_Y, y_bytes) != SMALL_ORDER_Y.end()) {
        return std::unexpected("publisher key: a point of small order, under which any file would pass the check");
    }
    const auto curve = on_curve(y.get(), p.get(), ctx.get());
    if (!curve) return std::unexpected(std::string(UNCHECKABLE));
    if (!*curve) return std::unexpected("publisher key: not a point of the curve");
    return {};
}

std::expected<PublisherKey, std::string> parse_publisher_key(std::string_view text) {
    PublisherKey key;
    bool read = false;
    // The length alone picks the form: 64 characters are read as hex, 44 as base64.
    if (text.size() == 2 * key.bytes.size()) {
        for (std::size_t i = 0; i < key.bytes.size(); ++i) {
            const int hi = kv::base::hex_digit_value(text[2 * i]);
            const int lo = kv::base::hex_digit_value(text[2 * i + 1]);
            // A bad digit ends the parse here, with a message of its own instead of the general
            // one about the expected forms.
            if (hi < 0 || lo < 0) return std::unexpected("publisher key: bad hex digit");
            key.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
        }
        read = true;
    } else if (text.size() == 44 && text.ends_with("=") && !text.substr(0, 43).contains('=')) {
        const auto raw = decode_base64(text);
        // The decoder skips white space, so 44 characters need not give 32 bytes. 43 digits carry
        // 258 bits, enough for 32 bytes; with one space among them, 42 digits give only 31, and
        // the text is refused.
        if (raw && raw->size() == key.bytes.size()) {
            std::ranges::copy(*raw, key.bytes.begin());
            read = true;
        }
    }
    if (!read) return std::unexpected("publisher key: expected 64 hex digits or 44 base64 characters of a 32-byte key");
    if (auto usable = check_publisher_key(key); !usable) return std::unexpected(usable.error());
    return key;
}

}  // namespace kv::shell::update
