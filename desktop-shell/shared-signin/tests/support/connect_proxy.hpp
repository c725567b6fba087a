#pragma once
// The harness's HTTPS proxy (connect_proxy.py) on 127.0.0.2:3128 inside the
// private network namespace, logging every CONNECT it tunnels.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "child.hpp"
#include "temp_dir.hpp"

namespace kv::signin::testing {

class ConnectProxy {
 public:
  static constexpr const char* ADDRESS = "http://127.0.0.2:3128";

  ConnectProxy() {
    const char* harness = std::getenv("KV_HARNESS_DIR");
    if (!harness) {
      error_ = "not inside the test harness (KV_HARNESS_DIR unset)";
      return;
    }
    const auto ready = dir_.path() / "ready";
    child_ = std::make_unique<Child>(std::vector<std::string>{
        "/usr/bin/python3", std::string(harness) + "/connect_proxy.py", "--bind", "127.0.0.2", "--port", "3128",
        "--log", log_path().string(), "--ready-file", ready.string()});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(ready)) {
      if (std::chrono::steady_clock::now() > deadline) {
        error_ = "proxy did not start";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  const std::string& error() const { return error_; }

  // The CONNECTs so far: {"target", "headers"} each.
  std::vector<nlohmann::json> tunnels() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(log_path());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return out;
  }

 private:
  std::filesystem::path log_path() const { return dir_.path() / "connects.log"; }

  TempDir dir_;
  std::unique_ptr<Child> child_;
  std::string error_;
};

}  // namespace kv::signin::testing
