#pragma once
#include <sys/stat.h>

namespace kv::base {

// Whether two stat results describe the same file: same device, same inode.
[[nodiscard]] inline bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace kv::base
