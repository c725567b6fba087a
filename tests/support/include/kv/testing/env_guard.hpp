/*
 * Before each change the guard notes the variable's old value, and its destructor plays those
 * notes back.
 */
#pragma once
// Sets or unsets environment variables for one test and restores them.
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kv::testing {

class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const std::string& name, const std::optional<std::string>& value) { set(name, value); }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;
  ~EnvGuard() {
    // Newest first, for names set twice: with A=1, setting 2 and then 3 saves 1 and 2, and undoing
    // puts back 2, then 1.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) put(it->first, it->second);
  }

  // nullopt unsets the variable.
  void set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    // Copied at once, since the setenv in put may invalidate getenv's pointer; nullopt records
    // "was unset", which differs from empty.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    put(name, value);
  }

 private:
  static void put(const std::string& name, const std::optional<std::string>& value) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace kv::testing
