#include "dir_safety.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kv::signin {

std::expected<void, std::string> create_signin_dir(const std::filesystem::path& dir) {
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(parent.string() + ": " + ec.message());
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(dir.string() + ": " + std::strerror(errno));
  }
  return {};
}

std::expected<UniqueFd, std::string> open_signin_dir(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    const int err = errno;
    struct stat link{};
    if (err == ELOOP || (::lstat(dir.c_str(), &link) == 0 && S_ISLNK(link.st_mode))) return std::unexpected(dir.string() + ": sign-in directory is a symbolic link");
    return std::unexpected(dir.string() + ": " + std::strerror(err));
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(dir.string() + ": " + std::strerror(errno));
  if (st.st_uid != ::geteuid()) {
    return std::unexpected(dir.string() + ": sign-in directory is not owned by this user");
  }
  return fd;
}

}  // namespace kv::signin
