#pragma once
// The stand-in platform of the test harness, started by a test on port 443
// inside the harness's private network namespace, with routes scripted per
// case and every request logged.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <kv/testing/child.hpp>
#include <kv/testing/files.hpp>
#include <kv/testing/temp_dir.hpp>
#include <kv/testing/wait_for.hpp>

namespace kv::signin::testing {

// Waits up to 10 s for a helper server's ready file.
inline bool wait_for_file(const std::filesystem::path& ready) {
  return kv::testing::wait_for([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(10));
}

// A helper server's log: one JSON object a line.
inline std::vector<nlohmann::json> read_json_lines(const std::filesystem::path& log) {
  std::vector<nlohmann::json> out;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return out;
}

class PlatformServer {
 public:
  // `routes` is the harness's route list: [{"method","path","status","body",...}].
  // `cert` and `key` default to the harness's certificate for the platform.
  explicit PlatformServer(const nlohmann::json& routes, std::string cert_file = {},
                          std::string key_file = {}) {
    const char* harness = std::getenv("KV_HARNESS_DIR");
    if (cert_file.empty() && std::getenv("KV_TEST_CERT")) cert_file = std::getenv("KV_TEST_CERT");
    if (key_file.empty() && std::getenv("KV_TEST_KEY")) key_file = std::getenv("KV_TEST_KEY");
    const char* cert = cert_file.empty() ? nullptr : cert_file.c_str();
    const char* key = key_file.empty() ? nullptr : key_file.c_str();
    if (!harness || !cert || !key) {
      error_ = "not inside the test harness (KV_HARNESS_DIR, KV_TEST_CERT, KV_TEST_KEY unset)";
      return;
    }
    script(routes);
    const auto ready = dir_.path() / "ready";
    child_ = std::make_unique<kv::testing::Child>(std::vector<std::string>{
        "/usr/bin/python3", std::string(harness) + "/platform_server.py", "--port", "443", "--cert", cert,
        "--key", key, "--script", (dir_.path() / "script.json").string(), "--log", log_path().string(),
        "--ready-file", ready.string()});
    if (!wait_for_file(ready)) error_ = "platform server did not start";
  }

  const std::string& error() const { return error_; }

  // Replaces the routes; the server reads them anew for each request.
  void script(const nlohmann::json& routes) {
    const auto tmp = dir_.path() / "script.json.tmp";
    kv::testing::write_file(tmp, nlohmann::json{{"routes", routes}}.dump());
    std::filesystem::rename(tmp, dir_.path() / "script.json");
  }

  // The requests received so far, one JSON object each.
  std::vector<nlohmann::json> requests() const { return read_json_lines(log_path()); }

 private:
  std::filesystem::path log_path() const { return dir_.path() / "requests.log"; }

  kv::testing::TempDir dir_;
  std::unique_ptr<kv::testing::Child> child_;
  std::string error_;
};

}  // namespace kv::signin::testing
