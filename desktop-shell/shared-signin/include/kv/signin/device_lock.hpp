#pragma once
#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace kv::signin {

inline constexpr std::string_view LOCK_FILE_NAME = "device.lock";
// Every caller waits this long for the device lock.
inline constexpr std::chrono::milliseconds LOCK_WAIT{3000};
// A holder touches its lock file this often, so that a live holder is never
// judged stale (20 s) however long its flow runs; a crashed holder's file
// goes stale 20 s after its last touch.
inline constexpr std::chrono::milliseconds LOCK_REFRESH_INTERVAL{5000};

// Owns "device.lock" while armed and keeps its modification time fresh; the
// destructor releases it.
class DeviceLockGuard {
 public:
  struct Held;
  explicit DeviceLockGuard(std::unique_ptr<Held> held);
  DeviceLockGuard(DeviceLockGuard&& other) noexcept;
  DeviceLockGuard& operator=(DeviceLockGuard&& other) noexcept;
  DeviceLockGuard(const DeviceLockGuard&) = delete;
  DeviceLockGuard& operator=(const DeviceLockGuard&) = delete;
  ~DeviceLockGuard();

  const std::filesystem::path& path() const;
  bool armed() const { return held_ != nullptr; }

 private:
  friend void release_device_lock(DeviceLockGuard& guard);
  std::unique_ptr<Held> held_;
};

struct DeviceLockError {
  enum class Kind { Busy, Io };
  Kind kind = Kind::Busy;
  std::string text;  // the reason for Io; empty for Busy
};

// Takes the cross-process device lock in `dir`, waiting up to `wait` while
// another holder keeps it (polling every 40 ms). A lock file more than 20 s
// past its modification time is stale and taken over. The directory is
// created with mode 0700 and refused (Io) when it is a symbolic link or not
// owned by this user; a "device.lock" that is no regular file is refused
// (Io) too. While held, the file is touched every `refresh_every`.
std::expected<DeviceLockGuard, DeviceLockError> acquire_device_lock(
    const std::filesystem::path& dir, std::chrono::milliseconds wait,
    std::chrono::milliseconds refresh_every = LOCK_REFRESH_INTERVAL);

// Stops the refresh, removes the lock file if the guard is armed and the
// file is still the one the guard created, then disarms the guard.
void release_device_lock(DeviceLockGuard& guard);

}  // namespace kv::signin
