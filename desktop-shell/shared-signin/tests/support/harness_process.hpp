#pragma once
// One of the harness's helper servers: a script of KV_HARNESS_DIR run with a
// private directory for its files, logging one JSON object a line and
// writing a ready file once it listens.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <kv/testing/child.hpp>
#include <kv/testing/temp_dir.hpp>
#include <kv/testing/wait_for.hpp>

namespace kv::signin::testing {

class HarnessProcess {
 public:
  // `log_name`: the file in the process's directory that it logs to.
  explicit HarnessProcess(std::string log_name) : log_name_(std::move(log_name)) {}

  const std::filesystem::path& dir() const { return dir_.path(); }

  // Runs `harness`/`script` with `args`, then its log and ready file, and
  // waits up to 10 s for it to be ready; `what` names it if it is not.
  void start(const std::string& harness, const std::string& script, std::vector<std::string> args,
             const std::string& what) {
    const auto ready = dir() / "ready";
    std::vector<std::string> argv{"/usr/bin/python3", harness + "/" + script};
    argv.insert(argv.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    argv.insert(argv.end(), {"--log", log_path().string(), "--ready-file", ready.string()});
    child_ = std::make_unique<kv::testing::Child>(std::move(argv));
    if (!kv::testing::wait_for([&] { return std::filesystem::exists(ready); }, std::chrono::seconds(10)))
      error_ = what + " did not start";
  }

  void fail(std::string why) { error_ = std::move(why); }
  const std::string& error() const { return error_; }

  // What it logged so far, one JSON object a line.
  std::vector<nlohmann::json> log() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(log_path());
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) out.push_back(nlohmann::json::parse(line, nullptr, false));
    }
    return out;
  }

 private:
  std::filesystem::path log_path() const { return dir() / log_name_; }

  std::string log_name_;
  kv::testing::TempDir dir_;
  std::unique_ptr<kv::testing::Child> child_;
  std::string error_;
};

}  // namespace kv::signin::testing
