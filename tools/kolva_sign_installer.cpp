// kolva-sign-installer: appends the publisher's signed trailer to an installer, or makes a
// publisher key pair.
//
//   kolva-sign-installer --key PRIVATE.pem --product ID --version VERSION IN [OUT]
//       sign IN, as the installer of product ID at VERSION, into OUT (in place without OUT)
//   kolva-sign-installer --generate-key PRIVATE.pem PUBLIC.txt

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <expected>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kv/base/hex_digit.hpp"
#include "kv/base/same_file.hpp"
#include "kv/shell/update/installer_signature.hpp"
#include "kv/shell/update/openssl_handles.hpp"
#include "kv/shell/update/os_error.hpp"
#include "kv/base/unique_fd.hpp"

namespace {

namespace upd = kv::shell::update;

// Drops the result of fclose, so code that writes through a FilePtr calls fflush first to learn of
// a failed write. A null pointer never reaches the deleter.
struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// One mebibyte, the most that copy_prefix reads at a time.
constexpr std::size_t COPY_BLOCK = 1 << 20;

// Reports the oldest queued error and empties the queue, so that a later failure does not pick up
// a stale one.
std::string openssl_error() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown OpenSSL error";
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

// Loops because write may take only part of the bytes: if 100 are given and 60 taken, the next
// round offers the remaining 40. An interrupted call is repeated with the same bytes.
std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(upd::os_error_text(errno));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

// With no password callback given, OpenSSL's default one asks for the passphrase when the PEM file
// is encrypted.
std::expected<upd::EvpPkeyPtr, std::string> load_private_key(const std::string& path) {
    FilePtr file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::unexpected(path + ": " + upd::os_error_text(errno));
    upd::EvpPkeyPtr key(PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr));
    if (!key) return std::unexpected(path + ": " + openssl_error());
    // sign_statement depends on this key type: it passes no digest and expects a signature of one
    // fixed size.
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return std::unexpected(path + ": not an Ed25519 private key");
    return key;
}

// Ed25519 hashes inside the algorithm, so the digest argument stays null and the whole statement
// is signed in one call.
std::expected<upd::Signature, std::string> sign_statement(EVP_PKEY* key, std::string_view statement) {
    upd::EvpMdCtxPtr ctx(EVP_MD_CTX_new());
    upd::Signature signature{};
    // Goes in as the room available and comes back as the length written; a different length
    // counts as failure.
    std::size_t size = signature.size();
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), signature.data(), &size, reinterpret_cast<const unsigned char*>(statement.data()),
                       statement.size()) != 1 ||
        size != signature.size()) {
        return std::unexpected(openssl_error());
    }
    return signature;
}

// Copies the first `length` bytes of `in` to `out` through one fixed buffer.
std::expected<void, std::string> copy_prefix(int in, int out, std::uint64_t length) {
    std::vector<std::uint8_t> block(COPY_BLOCK);
    std::uint64_t done = 0;
    while (done < length) {
        // The last block is cut to what is left: for 2,500,000 bytes the reads ask for up to
        // 1,048,576, again 1,048,576, then 402,848.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - done));
        // The explicit offset makes the copy independent of the descriptor's file position,
        // wherever earlier reads left it.
        const ssize_t n = ::pread(in, block.data(), want, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(upd::os_error_text(errno));
        }
        // End of file before length means the input became shorter after it was measured;
        // reporting an error also keeps the loop from running forever.
        if (n == 0) return std::unexpected(upd::os_error_text(EIO));
        if (auto w = write_all(out, std::span(block.data(), static_cast<std::size_t>(n))); !w) return w;
        done += static_cast<std::uint64_t>(n);
    }
    return {};
}

// The parsed command line of a signing run; without out_path the trailer is appended to in_path
// itself.
struct SignRequest {
    std::string key_path;
    std::string product;
    std::string version;
    std::string in_path;
    std::optional<std::string> out_path;
};

// Arguments, key, digest and signature are all settled before anything is opened for output or
// written, so a failure in one of them leaves both files as they were.
std::expected<void, std::string> sign(const SignRequest& request) {
    if (auto ok = upd::check_product_identifier(request.product); !ok) return std::unexpected(ok.error());
    if (auto ok = upd::check_statement_version(request.version); !ok) return std::unexpected(ok.error());
    const std::string& in_path = request.in_path;
    const std::string* out_path = request.out_path ? &*request.out_path : nullptr;
    auto key = load_private_key(request.key_path);
    if (!key) return std::unexpected(key.error());

    // In place, the file is opened for reading and appending: O_APPEND puts the trailer at the end
    // whatever the file position is after hashing.
    kv::base::UniqueFd in(::open(in_path.c_str(), (out_path ? O_RDONLY : O_RDWR | O_APPEND) | O_CLOEXEC));
    if (!in) return std::unexpected(in_path + ": " + upd::os_error_text(errno));
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return std::unexpected(in_path + ": " + upd::os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(in_path + ": not a regular file");
    // Measured once, so the digest and the copy cover the same number of bytes.
    const auto length = static_cast<std::uint64_t>(st.st_size);

    const auto digest = upd::sha256_of_file_prefix(in.get(), length);
    if (!digest) return std::unexpected(in_path + ": " + digest.error());
    upd::Trailer trailer;
    // The signature covers this text, which ties the product, the version and the digest of the
    // installer together; the file's bytes are signed only through that digest.
    trailer.statement = upd::statement_text(upd::InstallerStatement{request.product, request.version, *digest});
    const auto signature = sign_statement(key->get(), trailer.statement);
    if (!signature) return std::unexpected(signature.error());
    trailer.signature = *signature;
    const std::string trailer_bytes = trailer.bytes();

    int target = in.get();
    kv::base::UniqueFd out;
    if (out_path) {
        // Opened without O_TRUNC, because the check that this is not the input has to come first.
        // The input's permission bits apply only when the file is created, and the umask still
        // narrows them.
        out = kv::base::UniqueFd(::open(out_path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, st.st_mode & 07777));
        if (!out) return std::unexpected(*out_path + ": " + upd::os_error_text(errno));
        struct stat out_st {};
        if (::fstat(out.get(), &out_st) != 0) return std::unexpected(*out_path + ": " + upd::os_error_text(errno));
        // Truncating the input itself would lose the installer.
        if (kv::base::same_file(out_st, st)) {
            return std::unexpected(*out_path + ": is the input file; leave OUT out to sign in place");
        }
        // An existing output may be longer than the new one; old bytes left behind it would follow
        // the trailer.
        if (::ftruncate(out.get(), 0) != 0) return std::unexpected(*out_path + ": " + upd::os_error_text(errno));
        if (auto copied = copy_prefix(in.get(), out.get(), length); !copied) {
            return std::unexpected(*out_path + ": " + copied.error());
        }
        target = out.get();
    }
    const std::string& written = out_path ? *out_path : in_path;
    if (auto w = write_all(target, std::span(reinterpret_cast<const std::uint8_t*>(trailer_bytes.data()),
                                             trailer_bytes.size()));
        !w) return std::unexpected(written + ": " + w.error());
    if (out_path) {
        // Closed explicitly to see the error, since some file systems report a failed write only
        // at close.
        if (const int err = out.reset(); err != 0) return std::unexpected(written + ": " + upd::os_error_text(err));
    }
    if (const int err = in.reset(); err != 0) return std::unexpected(written + ": " + upd::os_error_text(err));
    return {};
}

// O_EXCL makes this fail when the private key file exists, so a key is never overwritten. The
// public file has no such guard and is replaced.
std::expected<void, std::string> generate_key(const std::string& private_path, const std::string& public_path) {
    upd::EvpPkeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
    if (!key) return std::unexpected(openssl_error());

    {
        // The private key is readable by its owner only, from the moment it exists.
        kv::base::UniqueFd fd(::open(private_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd) return std::unexpected(private_path + ": " + upd::os_error_text(errno));
        // Until fdopen succeeds the UniqueFd still owns the descriptor and closes it on the error
        // path; afterwards the stream does, hence the release.
        FilePtr file(::fdopen(fd.get(), "wb"));
        if (!file) return std::unexpected(private_path + ": " + upd::os_error_text(errno));
        (void)fd.release();  // now owned by the stream
        if (PEM_write_PrivateKey(file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
            return std::unexpected(private_path + ": " + openssl_error());
        }
        // The last point where a failed write of the key can be noticed, as FileClose reports
        // nothing.
        if (std::fflush(file.get()) != 0) return std::unexpected(private_path + ": " + upd::os_error_text(errno));
    }

    std::array<std::uint8_t, 32> raw{};
    std::size_t size = raw.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), raw.data(), &size) != 1 || size != raw.size()) {
        return std::unexpected(openssl_error());
    }
    // The 32 raw bytes become 64 hex digits and a line feed, and the same text goes to the file
    // and to standard output.
    const std::string text = kv::base::hex_lower(raw) + "\n";
    FilePtr pub(std::fopen(public_path.c_str(), "wb"));
    if (!pub) return std::unexpected(public_path + ": " + upd::os_error_text(errno));
    if (std::fwrite(text.data(), 1, text.size(), pub.get()) != text.size() || std::fflush(pub.get()) != 0) {
        return std::unexpected(public_path + ": " + upd::os_error_text(errno));
    }
    std::fputs(text.c_str(), stdout);
    return {};
}

int usage() {
    std::fputs(
        "usage: kolva-sign-installer --key PRIVATE.pem --product ID --version VERSION IN [OUT]\n"
        "       kolva-sign-installer --generate-key PRIVATE.pem PUBLIC.txt\n",
        stderr);
    return 2;
}

// --key, --product and --version, each once and in any order, then IN and maybe OUT.
std::optional<SignRequest> sign_request(const std::vector<std::string>& args) {
    SignRequest request;
    std::vector<std::string> files;
    bool key = false, product = false, version = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Takes the next argument as the option's value, whatever it looks like: in "--key
        // --product" the key path becomes "--product". It fails for a repeated option or one with
        // nothing after it, and moves i past the value.
        auto take = [&](bool& seen, std::string& into) {
            if (seen || i + 1 >= args.size()) return false;
            seen = true;
            into = args[++i];
            return true;
        };
        if (args[i] == "--key") {
            if (!take(key, request.key_path)) return std::nullopt;
        } else if (args[i] == "--product") {
            if (!take(product, request.product)) return std::nullopt;
        } else if (args[i] == "--version") {
            if (!take(version, request.version)) return std::nullopt;
        } else if (args[i].starts_with("--")) {
            // An unknown option is refused, not taken for a file name; a file whose name starts
            // with two dashes can be given as "./--name".
            return std::nullopt;
        } else {
            files.push_back(args[i]);
        }
    }
    if (!key || !product || !version || files.empty() || files.size() > 2) return std::nullopt;
    request.in_path = files[0];
    if (files.size() == 2) request.out_path = files[1];
    return request;
}

}  // namespace

// Exit status 0 means done, 1 that the work failed with a message, and 2 that the arguments were
// not understood.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::expected<void, std::string> result;
    // With any other number of arguments, "--generate-key" falls through to sign_request, which
    // refuses it as an unknown option, so the usage text is shown.
    if (args.size() == 3 && args[0] == "--generate-key") {
        result = generate_key(args[1], args[2]);
    } else if (auto request = sign_request(args)) {
        result = sign(*request);
    } else {
        return usage();
    }
    if (!result) {
        std::fprintf(stderr, "kolva-sign-installer: %s\n", result.error().c_str());
        return 1;
    }
    return 0;
}
