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

#include <kv/testing/child.hpp>
#include <kv/testing/temp_dir.hpp>

#include "platform_server.hpp"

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
    child_ = std::make_unique<kv::testing::Child>(std::vector<std::string>{
        "/usr/bin/python3", std::string(harness) + "/connect_proxy.py", "--bind", "127.0.0.2", "--port", "3128",
        "--log", log_path().string(), "--ready-file", ready.string()});
    if (!wait_for_file(ready)) error_ = "proxy did not start";
  }

  const std::string& error() const { return error_; }

  // The CONNECTs so far: {"target", "headers"} each.
  std::vector<nlohmann::json> tunnels() const { return read_json_lines(log_path()); }

 private:
  std::filesystem::path log_path() const { return dir_.path() / "connects.log"; }

  kv::testing::TempDir dir_;
  std::unique_ptr<kv::testing::Child> child_;
  std::string error_;
};

}  // namespace kv::signin::testing
