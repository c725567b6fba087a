#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kv/shell/update/publisher_key.hpp"

namespace kv::shell::update::testing {

// A fresh directory under /tmp, removed with everything in it.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();
    [[nodiscard]] const std::string& path() const { return path_; }
    [[nodiscard]] std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Sets (or unsets, with nullopt) an environment variable for the guard's lifetime.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    std::string name_;
    std::optional<std::string> old_;
};

struct RunResult {
    int exit_code = -1;
    std::string output;  // standard output and error together
};

// Runs a program with arguments (no shell) and waits for it.
RunResult run(const std::vector<std::string>& argv);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes, unsigned mode = 0644);
unsigned file_mode(const std::string& path);
bool exists(const std::string& path);

std::string encode_base64(const std::string& bytes);

// A key pair made by the signing tool in `dir`: private PEM path and the parsed public key.
struct TestKeyPair {
    std::string private_pem;
    PublisherKey public_key;
};
TestKeyPair make_key_pair(const TempDir& dir, const std::string& stem);

// The bytes signed by the signing tool with `key`.
std::string sign_bytes(const TempDir& dir, const TestKeyPair& key, const std::string& bytes);

// Polls until `predicate` holds or `timeout` passes.
template <typename Predicate>
bool wait_for(Predicate predicate, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Zombie children of this process (state Z in /proc).
int zombie_children();

}  // namespace kv::shell::update::testing

#include <thread>

template <typename Predicate>
bool kv::shell::update::testing::wait_for(Predicate predicate, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
