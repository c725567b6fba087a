#pragma once
// The blocking flows of the sign-in commands; each runs on the pool for
// blocking work, builds its own context and writes its own log line.
#include <expected>
#include <filesystem>
#include <string>

namespace kv::signin {

// The page's access token -> ticket -> client session -> stored record.
std::expected<bool, std::string> signin_mint_task(const std::filesystem::path& dir, const std::string& access);
// A ticket the page holds -> client session -> stored record.
std::expected<bool, std::string> signin_adopt_task(const std::filesystem::path& dir, const std::string& ticket);
// Sign-out everywhere: whether a record was removed.
std::expected<bool, std::string> signin_forget_task(const std::filesystem::path& dir);

}  // namespace kv::signin
