#pragma once
// The harness's HTTPS proxy (connect_proxy.py) on 127.0.0.2:3128 inside the
// private network namespace, logging every CONNECT it tunnels.
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness_process.hpp"

namespace kv::signin::testing {

class ConnectProxy {
 public:
  static constexpr const char* ADDRESS = "http://127.0.0.2:3128";

  ConnectProxy() {
    const char* harness = std::getenv("KV_HARNESS_DIR");
    if (!harness) {
      process_.fail("not inside the test harness (KV_HARNESS_DIR unset)");
      return;
    }
    process_.start(harness, "connect_proxy.py", {"--bind", "127.0.0.2", "--port", "3128"}, "proxy");
  }

  const std::string& error() const { return process_.error(); }

  // The CONNECTs so far: {"target", "headers"} each.
  std::vector<nlohmann::json> tunnels() const { return process_.log(); }

 private:
  HarnessProcess process_{"connects.log"};
};

}  // namespace kv::signin::testing
