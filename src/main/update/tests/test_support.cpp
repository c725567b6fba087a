/*
 * Supplies the update tests with encoded text, digests, key pairs and signed files. Keys and
 * signatures come from the external program at KV_SIGN_TOOL, which gets its input and leaves its
 * output as files in the caller's TempDir. A key pair is made first, and its private PEM path is
 * then handed to the signing call, so that file must still exist by then. A non-zero exit of the
 * tool becomes a std::runtime_error carrying its output.
 */
#include "test_support.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace kv::shell::update::testing {

std::string encode_base64(const std::string& bytes) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // appends: 4 bytes need 4 * 2 + 1 = 9, and the resize below drops the NUL to leave 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first, so the byte 0xAF becomes "af".
        out.push_back(digits[digest[i] >> 4]);
        out.push_back(digits[digest[i] & 0xF]);
    }
    return out;
}

TestKeyPair make_key_pair(const TempDir& dir, const std::string& stem) {
    TestKeyPair pair{dir / (stem + ".pem"), {}};
    const std::string pub = dir / (stem + ".pub");
    const auto result = run({KV_SIGN_TOOL, "--generate-key", pair.private_pem, pub});
    if (result.exit_code != 0) throw std::runtime_error("key generation failed: " + result.output);
    std::string text = read_file(pub);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    auto key = parse_publisher_key(text);
    if (!key) throw std::runtime_error("bad public key text: " + key.error());
    pair.public_key = *key;
    return pair;
}

std::string sign_bytes(const TempDir& dir, const TestKeyPair& key, const std::string& bytes,
                       const std::string& product, const std::string& version) {
    // Fixed names: calls that share a directory use the same two files and must not overlap.
    const std::string in = dir / "to-sign.bin";
    const std::string out = dir / "signed.bin";
    write_file(in, bytes);
    const auto result = run({KV_SIGN_TOOL, "--key", key.private_pem, "--product", product, "--version", version, in, out});
    if (result.exit_code != 0) throw std::runtime_error("signing failed: " + result.output);
    return read_file(out);
}

}  // namespace kv::shell::update::testing
