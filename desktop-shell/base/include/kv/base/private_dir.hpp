#pragma once
// A directory that only this user may use, possibly under a predictable name
// in a shared temporary directory where another local user could have planted
// it, or a symbolic link in its place. Every later use goes through the
// descriptor that was checked, never through the path again.
#include <expected>
#include <filesystem>

#include "kv/base/unique_fd.hpp"

namespace kv::base {

struct PrivateDirError {
  enum class Kind {
    System,        // a system call failed with `code`
    SymbolicLink,  // the directory's own name is a symbolic link
    NotDirectory,  // something other than a directory has the name
    OtherOwner,    // the directory belongs to another user
  };
  Kind kind = Kind::System;
  int code = 0;                 // the errno value, for Kind::System
  std::filesystem::path path;   // the entry concerned: the directory or one of its parents
};

// Creates the missing parents (mode 0777 before the umask) and the directory
// itself with mode 0700; a directory that is already there is fine.
[[nodiscard]] std::expected<void, PrivateDirError> create_private_dir(const std::filesystem::path& dir);

// Opens the directory without following a symbolic link in its last component
// and checks that it is a directory of this user's. Its mode is left alone.
[[nodiscard]] std::expected<UniqueFd, PrivateDirError> open_private_dir(const std::filesystem::path& dir);

// Both of the above, then sets the directory's mode to 0700 through the descriptor.
[[nodiscard]] std::expected<UniqueFd, PrivateDirError> make_private_dir(const std::filesystem::path& dir);

}  // namespace kv::base
