#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <ctime>
#include <sys/types.h>

namespace kv::signin {

inline constexpr std::string_view LOCK_FILE_NAME = "device.lock";
// Every caller waits this long for the device lock.
inline constexpr std::chrono::milliseconds LOCK_WAIT{3000};

// Which file a guard created: an inode number alone can be reused at once.
struct LockFileId {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
};

// Owns "device.lock" while armed; the destructor releases it.
class DeviceLockGuard {
 public:
  DeviceLockGuard(std::filesystem::path path, LockFileId id);
  DeviceLockGuard(DeviceLockGuard&& other) noexcept;
  DeviceLockGuard& operator=(DeviceLockGuard&& other) noexcept;
  DeviceLockGuard(const DeviceLockGuard&) = delete;
  DeviceLockGuard& operator=(const DeviceLockGuard&) = delete;
  ~DeviceLockGuard();

  const std::filesystem::path& path() const { return path_; }
  bool armed() const { return armed_; }

 private:
  friend void release_device_lock(DeviceLockGuard& guard);
  std::filesystem::path path_;
  LockFileId id_;
  bool armed_ = false;
};

struct DeviceLockError {
  enum class Kind { Busy, Io };
  Kind kind = Kind::Busy;
  std::string text;  // the reason for Io; empty for Busy
};

// Takes the cross-process device lock in `dir`, waiting up to `wait` while
// another holder keeps it (polling every 40 ms). A lock file more than 20 s
// old is stale and taken over. The directory is created with mode 0700 and
// refused (Io) when it is a symbolic link or not owned by this user.
std::expected<DeviceLockGuard, DeviceLockError> acquire_device_lock(
    const std::filesystem::path& dir, std::chrono::milliseconds wait);

// Removes the lock file if the guard is armed and the file is still the one
// the guard created, then disarms the guard.
void release_device_lock(DeviceLockGuard& guard);

}  // namespace kv::signin
