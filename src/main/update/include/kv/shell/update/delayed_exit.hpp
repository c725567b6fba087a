#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>

namespace kv::shell::update {

inline constexpr std::chrono::milliseconds INSTALL_EXIT_DELAY{900};

// Runs `action` once on a detached thread after `delay` (the exit after an installer started).
[[nodiscard]] std::expected<void, std::string> run_after(std::chrono::milliseconds delay,
                                                        std::function<void()> action);

}  // namespace kv::shell::update
