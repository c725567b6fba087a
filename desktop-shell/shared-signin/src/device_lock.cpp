#include <kv/signin/device_lock.hpp>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

#include <kv/base/same_file.hpp>

#include "dir_safety.hpp"
#include "lock_rules.hpp"
#include "regular_file.hpp"

namespace kv::signin {
namespace {

constexpr std::int64_t STALE_AFTER_NS = 20'000'000'000;
constexpr std::chrono::milliseconds POLL_INTERVAL{40};

std::string errno_text(const std::filesystem::path& path, int err) {
  return path.string() + ": " + std::strerror(err);
}

bool stale_now(const struct stat& st) {
  timespec now{};
  return ::clock_gettime(CLOCK_REALTIME, &now) == 0 && lock_is_stale(st.st_mtim, now);
}

// Removes the lock file if it is stale. Waiters of this kind take an flock
// on the directory for the judgement and the removal together, and judge
// the file at the name again under it: a waiter that judged the same stale
// file a moment earlier may already have removed it and taken the lock, and
// that fresh file must survive. Nothing else can put a file at the name
// while a stale one is there (the name is taken, its holder is gone), so
// no interleaving leaves two holders. The flock dies with its process, so
// it never goes stale itself. Returns false when the file stays (another
// waiter is judging it, or it cannot be removed): the caller then waits as
// for a held lock.
bool remove_if_stale(int dir_fd, const std::string& lock_name) {
  if (::flock(dir_fd, LOCK_EX | LOCK_NB) != 0) return false;
  bool removed = false;
  struct stat st{};
  if (::fstatat(dir_fd, lock_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    removed = errno == ENOENT;
  } else if (S_ISREG(st.st_mode) && stale_now(st)) {
    removed = ::unlinkat(dir_fd, lock_name.c_str(), 0) == 0 || errno == ENOENT;
  }
  ::flock(dir_fd, LOCK_UN);
  return removed;
}

// Touches the held lock file every interval until stopped. It touches the
// file through the descriptor the holder created it with, so a file that
// was taken over meanwhile (and so is no longer at the name) is never
// another holder's.
class Refresher {
 public:
  Refresher(int fd, std::chrono::milliseconds every) : fd_(fd), every_(every) {
    thread_ = std::thread([this] { run(); });
  }
  Refresher(const Refresher&) = delete;
  Refresher& operator=(const Refresher&) = delete;
  ~Refresher() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (!cv_.wait_for(lock, every_, [this] { return stop_; })) (void)::futimens(fd_, nullptr);
  }

  int fd_;
  std::chrono::milliseconds every_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

// The open descriptor keeps the file's inode alive, so an inode number
// equal to it at the name always means the guard's own file.
struct DeviceLockGuard::Held {
  std::filesystem::path path;
  UniqueFd fd;
  std::unique_ptr<Refresher> refresher;
};

bool lock_is_stale(const timespec& mtime, const timespec& now) {
  const std::int64_t age_ns = (static_cast<std::int64_t>(now.tv_sec) - mtime.tv_sec) * 1'000'000'000 +
                              (static_cast<std::int64_t>(now.tv_nsec) - mtime.tv_nsec);
  return age_ns > STALE_AFTER_NS;
}

DeviceLockGuard::DeviceLockGuard(std::unique_ptr<Held> held) : held_(std::move(held)) {}

DeviceLockGuard::DeviceLockGuard(DeviceLockGuard&& other) noexcept : held_(std::move(other.held_)) {}

DeviceLockGuard& DeviceLockGuard::operator=(DeviceLockGuard&& other) noexcept {
  if (this != &other) {
    release_device_lock(*this);
    held_ = std::move(other.held_);
  }
  return *this;
}

DeviceLockGuard::~DeviceLockGuard() { release_device_lock(*this); }

const std::filesystem::path& DeviceLockGuard::path() const {
  static const std::filesystem::path none;
  return held_ ? held_->path : none;
}

void release_device_lock(DeviceLockGuard& guard) {
  if (!guard.held_) return;
  std::unique_ptr<DeviceLockGuard::Held> held = std::move(guard.held_);
  held->refresher.reset();
  // A holder that outlived the stale limit may have been taken over; the
  // file is then another process's lock and stays.
  struct stat at_name{};
  struct stat own{};
  if (::lstat(held->path.c_str(), &at_name) == 0 && ::fstat(held->fd.get(), &own) == 0 &&
      kv::base::same_file(at_name, own)) {
    ::unlink(held->path.c_str());
  }
}

std::expected<DeviceLockGuard, DeviceLockError> acquire_device_lock(
    const std::filesystem::path& dir, std::chrono::milliseconds wait,
    std::chrono::milliseconds refresh_every) {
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
    UniqueFd fd = open_regular_at(dir_fd->get(), lock_name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd) {
      const std::string pid = std::to_string(::getpid()) + "\n";
      (void)!::write(fd.get(), pid.data(), pid.size());
      auto held = std::make_unique<DeviceLockGuard::Held>();
      held->path = lock_path;
      held->fd = std::move(fd);
      try {
        held->refresher = std::make_unique<Refresher>(held->fd.get(), refresh_every);
      } catch (const std::system_error& e) {
        ::unlinkat(dir_fd->get(), lock_name.c_str(), 0);
        return std::unexpected(DeviceLockError{DeviceLockError::Kind::Io, e.what()});
      }
      return DeviceLockGuard(std::move(held));
    }
    if (errno != EEXIST) {
      return std::unexpected(DeviceLockError{DeviceLockError::Kind::Io, errno_text(lock_path, errno)});
    }

    struct stat st{};
    if (::fstatat(dir_fd->get(), lock_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      // A FIFO, directory or link at the name is nobody's lock: unusable.
      if (!S_ISREG(st.st_mode)) {
        return std::unexpected(
            DeviceLockError{DeviceLockError::Kind::Io, lock_path.string() + ": not a regular file"});
      }
      if (stale_now(st) && remove_if_stale(dir_fd->get(), lock_name)) continue;
    }
    if (std::chrono::steady_clock::now() - start >= wait) {
      return std::unexpected(DeviceLockError{DeviceLockError::Kind::Busy, {}});
    }
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
}

}  // namespace kv::signin
