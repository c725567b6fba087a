#include "kv/base/private_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kv::base {
namespace {

std::unexpected<PrivateDirError> failure(PrivateDirError::Kind kind, const std::filesystem::path& path,
                                         int code = 0) {
  return std::unexpected(PrivateDirError{kind, code, path});
}

}  // namespace

std::expected<void, PrivateDirError> create_private_dir(const std::filesystem::path& dir) {
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return failure(PrivateDirError::Kind::System, parent, ec.value());
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    return failure(PrivateDirError::Kind::System, dir, errno);
  }
  return {};
}

std::expected<UniqueFd, PrivateDirError> open_private_dir(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    const int err = errno;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return failure(PrivateDirError::Kind::SymbolicLink, dir);
      if (!S_ISDIR(st.st_mode)) return failure(PrivateDirError::Kind::NotDirectory, dir);
    }
    return failure(PrivateDirError::Kind::System, dir, err);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return failure(PrivateDirError::Kind::System, dir, errno);
  if (!S_ISDIR(st.st_mode)) return failure(PrivateDirError::Kind::NotDirectory, dir);
  if (st.st_uid != ::geteuid()) return failure(PrivateDirError::Kind::OtherOwner, dir);
  return fd;
}

std::expected<UniqueFd, PrivateDirError> make_private_dir(const std::filesystem::path& dir) {
  if (auto made = create_private_dir(dir); !made) return std::unexpected(made.error());
  auto fd = open_private_dir(dir);
  if (!fd) return fd;
  // An earlier directory of that name may have had wider permissions.
  if (::fchmod(fd->get(), 0700) != 0) return failure(PrivateDirError::Kind::System, dir, errno);
  return fd;
}

}  // namespace kv::base
