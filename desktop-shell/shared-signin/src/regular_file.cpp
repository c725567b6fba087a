#include "regular_file.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace kv::signin {

kv::base::UniqueFd open_regular_at(int dir_fd, const char* name, int flags, mode_t mode) {
  kv::base::UniqueFd fd(::openat(dir_fd, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
  if (!fd) return fd;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return kv::base::UniqueFd();
  if (!S_ISREG(st.st_mode)) {
    fd.reset();
    errno = EINVAL;
  }
  return fd;
}

}  // namespace kv::signin
