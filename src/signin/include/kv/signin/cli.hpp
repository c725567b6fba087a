#pragma once
#include <optional>
#include <span>
#include <string_view>

namespace kv::signin {

// "--kolva-signin-state" (wins when both are given) and "--kolva-signout",
// matched as whole arguments, the program name included. Runs the mode and
// answers its exit code; nothing when neither flag is present.
std::optional<int> run_signin_cli(std::span<const std::string_view> args);

// Runs the mode and ends the process with its code; returns at once when
// neither flag is present.
void signin_cli(std::span<const std::string_view> args);

}  // namespace kv::signin
