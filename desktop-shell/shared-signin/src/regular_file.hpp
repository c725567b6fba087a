#pragma once
// The sign-in directory's files are read and written only when they are
// regular files: a FIFO or device would block the reader (the marker is read
// on the main thread at start-up), and a symbolic link would lead elsewhere.
#include <sys/types.h>

#include <kv/base/unique_fd.hpp>

namespace kv::signin {

// Opens `name` inside the directory with `flags` (plus no-follow,
// non-blocking and close-on-exec) and keeps the descriptor only when it is a
// regular file; anything else gives an empty descriptor with errno set
// (EINVAL when the name is no regular file).
kv::base::UniqueFd open_regular_at(int dir_fd, const char* name, int flags, mode_t mode = 0);

}  // namespace kv::signin
