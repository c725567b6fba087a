#pragma once
// The update tests' helpers: the shared test support under the names these
// tests use, and installers signed by the signing tool.
#include <string>

#include <kv/testing/child.hpp>
#include <kv/testing/env_guard.hpp>
#include <kv/testing/files.hpp>
#include <kv/testing/temp_dir.hpp>
#include <kv/testing/wait_for.hpp>
#include <kv/testing/zombies.hpp>

#include "kv/shell/update/publisher_key.hpp"

namespace kv::shell::update::testing {

using kv::testing::EnvGuard;
using kv::testing::exists;
using kv::testing::file_mode;
using kv::testing::read_file;
using kv::testing::run;
using kv::testing::RunResult;
using kv::testing::TempDir;
using kv::testing::wait_for;
using kv::testing::write_file;
using kv::testing::zombie_children;

std::string encode_base64(const std::string& bytes);
// SHA-256 of the bytes, as 64 lower-case hex digits.
std::string sha256_hex(const std::string& bytes);

// A key pair made by the signing tool in `dir`: private PEM path and the parsed public key.
struct TestKeyPair {
    std::string private_pem;
    PublisherKey public_key;
};
TestKeyPair make_key_pair(const TempDir& dir, const std::string& stem);

// The product and version the unit tests' installers are signed for by default.
inline constexpr const char* TEST_PRODUCT = "qz.example.update-test";
inline constexpr const char* TEST_VERSION = "2.1.0";

// The bytes signed by the signing tool with `key`, for `product` at `version`.
std::string sign_bytes(const TempDir& dir, const TestKeyPair& key, const std::string& bytes,
                       const std::string& product = TEST_PRODUCT, const std::string& version = TEST_VERSION);

}  // namespace kv::shell::update::testing
