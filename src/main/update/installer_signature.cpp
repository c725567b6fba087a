/*
 * Reads the signed trailer off the end of an installer file and decides whether that installer is
 * accepted. read_trailer works backwards from the fixed-size footer, and the Trailer it fills in
 * is what check_installer takes. There the key vouches for the statement and the statement's
 * digest for the installer's bytes, so no field of the statement is used before the signature has
 * matched. The functions keep no state between calls and read at explicit offsets, so the
 * descriptor's own position does not matter.
 */
#include "kv/shell/update/installer_signature.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "kv/base/semver.hpp"
#include "kv/shell/update/openssl_handles.hpp"
#include "kv/shell/update/os_error.hpp"

namespace kv::shell::update {
namespace {

// Installers can be hundreds of MiB: they are hashed through one buffer of this size.
constexpr std::size_t HASH_BLOCK = 1 << 20;

std::unexpected<std::string> invalid() { return std::unexpected(std::string(SIGNATURE_INVALID)); }

// Reads exactly `size` bytes at `offset`; a short file counts as a read failure.
std::expected<void, std::string> read_exact(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    while (size > 0) {
        // May return fewer bytes than asked for, hence the loop. pread leaves the file position
        // alone.
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        // End of file sets no errno, so EIO stands in for it.
        if (n == 0) return std::unexpected(os_error_text(EIO));
        out += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

bool signature_matches(const Trailer& trailer, const PublisherKey& key) {
    // Declared first and so destroyed last, after the handles below are freed.
    const ClearOpensslErrors clear_errors;
    EvpPkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.bytes.data(), key.bytes.size()));
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    // Ed25519 hashes the message itself, so no digest is named here, and it must be verified in
    // one call rather than in updates.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 means a match; 0 and negative results both count as a refusal.
    return EVP_DigestVerify(ctx.get(), trailer.signature.data(), trailer.signature.size(),
                            reinterpret_cast<const unsigned char*>(trailer.statement.data()),
                            trailer.statement.size()) == 1;
}

}  // namespace

std::string Trailer::bytes() const {
    // Must mirror what read_trailer takes apart, byte for byte.
    std::string out = statement;
    out.append(reinterpret_cast<const char*>(signature.data()), signature.size());
    std::string digits = std::to_string(statement.size());
    // A size of 142 gets five zeros: "00000142". The min keeps the subtraction from wrapping if
    // there were more than eight digits.
    out.append(LENGTH_DIGITS - std::min(LENGTH_DIGITS, digits.size()), '0');
    out += digits;
    out += SIGNATURE_MAGIC;
    return out;
}

std::expected<Sha256Digest, std::string> sha256_of_file_prefix(int fd, std::uint64_t length) {
    const ClearOpensslErrors clear_errors;
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
        return std::unexpected("installer digest unavailable");
    }
    std::vector<std::uint8_t> block(HASH_BLOCK);
    std::uint64_t offset = 0;
    while (offset < length) {
        // The last block may be shorter: 2.5 MiB is read as 1 MiB, 1 MiB and 512 KiB. A length of
        // 0 skips the loop and gives the digest of no bytes.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - offset));
        if (auto read = read_exact(fd, offset, block.data(), want); !read) return std::unexpected(read.error());
        if (EVP_DigestUpdate(ctx.get(), block.data(), want) != 1) {
            return std::unexpected("installer digest unavailable");
        }
        offset += want;
    }
    Sha256Digest digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx.get(), digest.data(), &size) != 1 || size != digest.size()) {
        return std::unexpected("installer digest unavailable");
    }
    return digest;
}

std::expected<Trailer, std::string> read_trailer(int fd, std::uint64_t file_size) {
    // Keeps the unsigned subtraction below from wrapping.
    if (file_size < FOOTER_SIZE) return invalid();
    std::array<std::uint8_t, FOOTER_SIZE> footer{};
    if (auto read = read_exact(fd, file_size - FOOTER_SIZE, footer.data(), footer.size()); !read) {
        return std::unexpected(read.error());
    }
    const auto* digits = reinterpret_cast<const char*>(footer.data());
    if (std::memcmp(digits + LENGTH_DIGITS, SIGNATURE_MAGIC.data(), SIGNATURE_MAGIC.size()) != 0) return invalid();
    std::size_t statement_size = 0;
    // For an unsigned type from_chars takes digits only: no sign, no space.
    const auto [end, ec] = std::from_chars(digits, digits + LENGTH_DIGITS, statement_size);
    // All eight characters must be digits: "00001 42" stops at the space, leaving end short of the
    // full length.
    if (ec != std::errc() || end != digits + LENGTH_DIGITS) return invalid();
    // The installer itself must not be empty.
    if (statement_size == 0 || statement_size > MAX_STATEMENT_SIZE ||
        file_size <= statement_size + SIGNATURE_SIZE + FOOTER_SIZE) {
        return invalid();
    }

    Trailer trailer;
    // With 1222 bytes and a statement of 142, at is 1222 - 16 - 64 - 142 = 1000: the installer is
    // bytes 0 to 999, the statement starts at 1000 and the signature at 1142.
    const std::uint64_t at = file_size - FOOTER_SIZE - SIGNATURE_SIZE - statement_size;
    trailer.statement.resize(statement_size);
    if (auto read = read_exact(fd, at, reinterpret_cast<std::uint8_t*>(trailer.statement.data()), statement_size);
        !read) {
        return std::unexpected(read.error());
    }
    if (auto read = read_exact(fd, at + statement_size, trailer.signature.data(), SIGNATURE_SIZE); !read) {
        return std::unexpected(read.error());
    }
    return trailer;
}

std::expected<InstallerStatement, std::string> check_installer(int fd, std::uint64_t installer_size,
                                                              const Trailer& trailer, const InstallerPolicy& policy) {
    // A key of small order would let any file pass; such a key is never read in, but a
    // default-made one is all zeros.
    if (!check_publisher_key(policy.key) || !signature_matches(trailer, policy.key)) return invalid();
    // Signed by the publisher: from here on its words are trusted.
    auto statement = parse_statement(trailer.statement);
    // A valid signature over text that does not parse is still refused.
    if (!statement) return invalid();
    // One key may sign several products, so a good signature alone does not make the installer the
    // right one.
    if (statement->product != policy.product) {
        return std::unexpected("installer is for another product: " + statement->product);
    }
    const auto theirs = kv::base::SemVer::parse(statement->version);
    const auto ours = kv::base::SemVer::parse(policy.running_version);
    // An unreadable running version also refuses the installer, since the two could not be
    // compared.
    if (!theirs || !ours) return invalid();
    // Equal versions compare as 0 and pass.
    if (kv::base::precedence(*theirs, *ours) < 0) {
        return std::unexpected("installer version " + statement->version + " is older than this shell's version " +
                               policy.running_version);
    }
    // Reads the whole installer, so it comes after the cheap checks. The installer's bytes are
    // bound to the signature only through this digest.
    auto digest = sha256_of_file_prefix(fd, installer_size);
    if (!digest) return std::unexpected(digest.error());
    if (*digest != statement->sha256) return invalid();
    return statement;
}

}  // namespace kv::shell::update
