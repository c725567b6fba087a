#pragma once
// The stand-in platform of the test harness, started by a test on port 443
// inside the harness's private network namespace, with routes scripted per
// case and every request logged.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <kv/testing/files.hpp>

#include "harness_process.hpp"

namespace kv::signin::testing {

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
      process_.fail("not inside the test harness (KV_HARNESS_DIR, KV_TEST_CERT, KV_TEST_KEY unset)");
      return;
    }
    script(routes);
    process_.start(harness, "platform_server.py",
                   {"--port", "443", "--cert", cert, "--key", key, "--script", script_path().string()},
                   "platform server");
  }

  const std::string& error() const { return process_.error(); }

  // Replaces the routes; the server reads them anew for each request.
  void script(const nlohmann::json& routes) {
    const auto tmp = process_.dir() / "script.json.tmp";
    kv::testing::write_file(tmp, nlohmann::json{{"routes", routes}}.dump());
    std::filesystem::rename(tmp, script_path());
  }

  // The requests received so far, one JSON object each.
  std::vector<nlohmann::json> requests() const { return process_.log(); }

 private:
  std::filesystem::path script_path() const { return process_.dir() / "script.json"; }

  HarnessProcess process_{"requests.log"};
};

}  // namespace kv::signin::testing
