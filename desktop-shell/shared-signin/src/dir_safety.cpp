/*
 * Wraps the private-directory helpers for the sign-in code, turning their typed errors into one
 * line of text that starts with the path concerned. A successful open hands the caller a
 * descriptor it owns.
 */
#include "dir_safety.hpp"

#include <cstring>

#include <kv/base/private_dir.hpp>

namespace kv::signin {
namespace {

std::string describe(const kv::base::PrivateDirError& e) {
  using Kind = kv::base::PrivateDirError::Kind;
  switch (e.kind) {
    case Kind::SymbolicLink:
      return e.path.string() + ": sign-in directory is a symbolic link";
    case Kind::OtherOwner:
      return e.path.string() + ": sign-in directory is not owned by this user";
    case Kind::NotDirectory:
      return e.path.string() + ": " + std::strerror(ENOTDIR);
    case Kind::System:
      // Leaves the switch for the errno text below, the one case that reads e.code.
      break;
  }
  return e.path.string() + ": " + std::strerror(e.code);
}

}  // namespace

std::expected<void, std::string> create_signin_dir(const std::filesystem::path& dir) {
  if (auto made = kv::base::create_private_dir(dir); !made) return std::unexpected(describe(made.error()));
  return {};
}

std::expected<UniqueFd, std::string> open_signin_dir(const std::filesystem::path& dir) {
  auto fd = kv::base::open_private_dir(dir);
  if (!fd) return std::unexpected(describe(fd.error()));
  return std::move(*fd);
}

}  // namespace kv::signin
