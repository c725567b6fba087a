#pragma once
// The sign-in directory may sit in a shared temporary directory under a
// predictable name, so another local user could plant it (or a symbolic
// link in its place). Every use goes through a descriptor of a directory
// that is verified to be a real directory owned by this user.
#include <expected>
#include <filesystem>
#include <string>

#include <kv/base/unique_fd.hpp>

namespace kv::signin {

using kv::base::UniqueFd;

// Creates missing parents (mode 0777 before the umask) and the directory
// itself with mode 0700; an existing directory is fine. Answers the reason
// when the directory could not be made.
std::expected<void, std::string> create_signin_dir(const std::filesystem::path& dir);

// Opens the directory without following a symbolic link in its last
// component and checks that this user owns it.
std::expected<UniqueFd, std::string> open_signin_dir(const std::filesystem::path& dir);

}  // namespace kv::signin
