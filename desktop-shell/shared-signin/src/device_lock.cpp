#include <kv/signin/device_lock.hpp>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "dir_safety.hpp"
#include "lock_rules.hpp"

namespace kv::signin {
namespace {

constexpr std::int64_t STALE_AFTER_NS = 20'000'000'000;
constexpr std::chrono::milliseconds POLL_INTERVAL{40};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes a lock file judged stale, but only if it is still that file: a
// waiter that judged the same file stale a moment earlier may already have
// removed it and created its own, which must survive. The file is moved to
// a private name first (atomic), and its identity checked there.
// Returns false when the file could not be moved (it then stays, and the
// caller waits as for a held lock).
bool remove_if_still(int dir_fd, const struct stat& judged) {
  static std::atomic<unsigned> counter{0};
  char aside[96];
  std::snprintf(aside, sizeof aside, "%s.stale-%d-%u", LOCK_FILE_NAME.data(),
                static_cast<int>(::getpid()), counter.fetch_add(1));
  const std::string lock_name(LOCK_FILE_NAME);
  if (::renameat(dir_fd, lock_name.c_str(), dir_fd, aside) != 0) return errno == ENOENT;
  struct stat moved{};
  if (::fstatat(dir_fd, aside, &moved, AT_SYMLINK_NOFOLLOW) == 0 && same_file(moved, judged) &&
      moved.st_mtim.tv_sec == judged.st_mtim.tv_sec &&
      moved.st_mtim.tv_nsec == judged.st_mtim.tv_nsec) {
    ::unlinkat(dir_fd, aside, 0);
    return true;
  }
  // A live lock was moved: give it its name back unless a newer one took it.
  if (::renameat2(dir_fd, aside, dir_fd, lock_name.c_str(), RENAME_NOREPLACE) != 0) {
    ::unlinkat(dir_fd, aside, 0);
  }
  return true;
}

std::string errno_text(const std::filesystem::path& path, int err) {
  return path.string() + ": " + std::strerror(err);
}

}  // namespace

bool lock_is_stale(const timespec& mtime, const timespec& now) {
  const std::int64_t age_ns = (static_cast<std::int64_t>(now.tv_sec) - mtime.tv_sec) * 1'000'000'000 +
                              (static_cast<std::int64_t>(now.tv_nsec) - mtime.tv_nsec);
  return age_ns > STALE_AFTER_NS;
}

DeviceLockGuard::DeviceLockGuard(std::filesystem::path path, LockFileId id)
    : path_(std::move(path)), id_(id), armed_(true) {}

DeviceLockGuard::DeviceLockGuard(DeviceLockGuard&& other) noexcept
    : path_(std::move(other.path_)), id_(other.id_), armed_(std::exchange(other.armed_, false)) {}

DeviceLockGuard& DeviceLockGuard::operator=(DeviceLockGuard&& other) noexcept {
  if (this != &other) {
    release_device_lock(*this);
    path_ = std::move(other.path_);
    id_ = other.id_;
    armed_ = std::exchange(other.armed_, false);
  }
  return *this;
}

DeviceLockGuard::~DeviceLockGuard() { release_device_lock(*this); }

void release_device_lock(DeviceLockGuard& guard) {
  if (!guard.armed_) return;
  guard.armed_ = false;
  // A holder that outlived the stale limit may have been taken over; the
  // file is then another process's lock and stays.
  struct stat st{};
  if (::lstat(guard.path_.c_str(), &st) == 0 && st.st_dev == guard.id_.dev &&
      st.st_ino == guard.id_.ino && st.st_mtim.tv_sec == guard.id_.mtime.tv_sec &&
      st.st_mtim.tv_nsec == guard.id_.mtime.tv_nsec) {
    ::unlink(guard.path_.c_str());
  }
}

std::expected<DeviceLockGuard, DeviceLockError> acquire_device_lock(
    const std::filesystem::path& dir, std::chrono::milliseconds wait) {
  if (auto made = create_signin_dir(dir); !made) {
    return std::unexpected(DeviceLockError{DeviceLockError::Kind::Io, made.error()});
  }
  auto dir_fd = open_signin_dir(dir);
  if (!dir_fd) return std::unexpected(DeviceLockError{DeviceLockError::Kind::Io, dir_fd.error()});
  (void)::fchmod(dir_fd->get(), 0700);

  const std::filesystem::path lock_path = dir / LOCK_FILE_NAME;
  const std::string lock_name(LOCK_FILE_NAME);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    UniqueFd fd(::openat(dir_fd->get(), lock_name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd) {
      const std::string pid = std::to_string(::getpid()) + "\n";
      (void)!::write(fd.get(), pid.data(), pid.size());
      struct stat st{};
      (void)::fstat(fd.get(), &st);
      return DeviceLockGuard(lock_path, LockFileId{st.st_dev, st.st_ino, st.st_mtim});
    }
    if (errno != EEXIST) {
      return std::unexpected(DeviceLockError{DeviceLockError::Kind::Io, errno_text(lock_path, errno)});
    }

    struct stat st{};
    timespec now{};
    if (::fstatat(dir_fd->get(), lock_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::clock_gettime(CLOCK_REALTIME, &now) == 0 && lock_is_stale(st.st_mtim, now) &&
        remove_if_still(dir_fd->get(), st)) {
      continue;
    }
    if (std::chrono::steady_clock::now() - start >= wait) {
      return std::unexpected(DeviceLockError{DeviceLockError::Kind::Busy, {}});
    }
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
}

}  // namespace kv::signin
