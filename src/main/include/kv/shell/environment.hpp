#pragma once
// Reading the process environment as the shell's rules need it.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kv::shell {

// A variable's value; nothing when it is unset or not valid UTF-8.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_environment();

// Trims Unicode White_Space at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace kv::shell
