#include "kv/shell/update/installer_signature.hpp"

#include <unistd.h>

#include <openssl/err.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "kv/shell/update/openssl_handles.hpp"
#include "kv/shell/update/os_error.hpp"

namespace kv::shell::update {
namespace {

// Installers can be hundreds of MiB: they are hashed through one buffer of this size.
constexpr std::size_t HASH_BLOCK = 1 << 20;

// Reads exactly `size` bytes at `offset`; a short file counts as a read failure.
std::expected<void, std::string> read_exact(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        if (n == 0) return std::unexpected(os_error_text(EIO));
        out += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

std::uint64_t load_le64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

std::array<std::uint8_t, TRAILER_SIZE> make_trailer(const Signature& signature) {
    std::array<std::uint8_t, TRAILER_SIZE> trailer{};
    std::memcpy(trailer.data(), SIGNATURE_MAGIC.data(), SIGNATURE_MAGIC.size());
    std::memcpy(trailer.data() + SIGNATURE_MAGIC.size(), signature.data(), signature.size());
    std::uint64_t length = TRAILER_SIZE;
    for (std::size_t i = 0; i < 8; ++i) {
        trailer[SIGNATURE_MAGIC.size() + SIGNATURE_SIZE + i] = static_cast<std::uint8_t>(length & 0xFFu);
        length >>= 8;
    }
    return trailer;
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

std::expected<std::uint64_t, std::string> verify_installer_signature(int fd, std::uint64_t file_size,
                                                                     const PublisherKey& key) {
    // A key of small order would let any file pass; such a key is never read in, but a
    // default-made one is all zeros.
    if (!check_publisher_key(key)) return std::unexpected(std::string(SIGNATURE_INVALID));
    if (file_size <= TRAILER_SIZE) return std::unexpected(std::string(SIGNATURE_INVALID));
    const std::uint64_t payload = file_size - TRAILER_SIZE;

    std::array<std::uint8_t, TRAILER_SIZE> trailer{};
    if (auto read = read_exact(fd, payload, trailer.data(), trailer.size()); !read) {
        return std::unexpected(read.error());
    }
    if (std::memcmp(trailer.data(), SIGNATURE_MAGIC.data(), SIGNATURE_MAGIC.size()) != 0 ||
        load_le64(trailer.data() + SIGNATURE_MAGIC.size() + SIGNATURE_SIZE) != TRAILER_SIZE) {
        return std::unexpected(std::string(SIGNATURE_INVALID));
    }

    auto digest = sha256_of_file_prefix(fd, payload);
    if (!digest) return std::unexpected(digest.error());

    const ClearOpensslErrors clear_errors;
    EvpPkeyPtr pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.bytes.data(), key.bytes.size()));
    EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return std::unexpected(std::string(SIGNATURE_INVALID));
    }
    const std::uint8_t* signature = trailer.data() + SIGNATURE_MAGIC.size();
    if (EVP_DigestVerify(ctx.get(), signature, SIGNATURE_SIZE, digest->data(), digest->size()) != 1) {
        return std::unexpected(std::string(SIGNATURE_INVALID));
    }
    return payload;
}

}  // namespace kv::shell::update
