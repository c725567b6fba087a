#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <kv/signin/device_lock.hpp>

#include "support/child.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kv::signin::acquire_device_lock;
using kv::signin::DeviceLockError;
using kv::signin::LOCK_WAIT;
using kv::signin::testing::Child;
using kv::signin::testing::mode_of;
using kv::signin::testing::read_file;
using kv::signin::testing::TempDir;
using kv::signin::testing::write_file;
using Clock = std::chrono::steady_clock;

const std::string HELPER = KV_LOCK_HELPER;

double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Sets a file's modification time `offset` away from the wall clock now.
void set_mtime_from_now(const fs::path& p, std::chrono::nanoseconds offset) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec + offset.count();
  timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

ino_t inode_of(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(DeviceLock, TakesAndReleases) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "parent" / "signin";
  auto guard = acquire_device_lock(dir, LOCK_WAIT);
  ASSERT_TRUE(guard) << guard.error().text;
  EXPECT_TRUE(guard->armed());
  EXPECT_EQ(guard->path(), dir / "device.lock");
  EXPECT_EQ(read_file(dir / "device.lock"), std::to_string(::getpid()) + "\n");
  EXPECT_EQ(mode_of(dir), 0700u);
  kv::signin::release_device_lock(*guard);
  EXPECT_FALSE(guard->armed());
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

TEST(DeviceLock, GuardReleasesWhenDropped) {
  TempDir tmp;
  {
    auto guard = acquire_device_lock(tmp.path(), LOCK_WAIT);
    ASSERT_TRUE(guard);
    auto moved = std::move(*guard);
    EXPECT_FALSE(guard->armed());
    EXPECT_TRUE(fs::exists(tmp.path() / "device.lock"));
  }
  EXPECT_FALSE(fs::exists(tmp.path() / "device.lock"));
}

TEST(DeviceLock, TightensAnExistingDirectory) {
  TempDir tmp;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0777), 0);
  auto guard = acquire_device_lock(tmp.path(), LOCK_WAIT);
  ASSERT_TRUE(guard);
  EXPECT_EQ(mode_of(tmp.path()), 0700u);
}

TEST(DeviceLock, SameProcessWaitsLikeAnotherShell) {
  TempDir tmp;
  auto first = acquire_device_lock(tmp.path(), LOCK_WAIT);
  ASSERT_TRUE(first);
  const auto start = Clock::now();
  auto second = acquire_device_lock(tmp.path(), 200ms);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, DeviceLockError::Kind::Busy);
  EXPECT_GE(seconds_since(start), 0.19);
}

TEST(DeviceLock, StaleLockIsTakenAtOnce) {
  TempDir tmp;
  write_file(tmp.path() / "device.lock", "999999\n");
  set_mtime_from_now(tmp.path() / "device.lock", -20001ms);
  const auto start = Clock::now();
  auto guard = acquire_device_lock(tmp.path(), LOCK_WAIT);
  ASSERT_TRUE(guard);
  EXPECT_LT(seconds_since(start), 0.2);
  EXPECT_EQ(read_file(tmp.path() / "device.lock"), std::to_string(::getpid()) + "\n");
  // Only the lock itself is left: the stale file was not parked anywhere.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator{}), 1);
}

// Just under the limit the lock is still held; it turns stale while the
// waiter polls, at the 20 s mark.
TEST(DeviceLock, NearlyStaleLockIsTakenWhenItTurnsStale) {
  TempDir tmp;
  write_file(tmp.path() / "device.lock", "999999\n");
  set_mtime_from_now(tmp.path() / "device.lock", -19600ms);
  const auto start = Clock::now();
  auto guard = acquire_device_lock(tmp.path(), LOCK_WAIT);
  ASSERT_TRUE(guard);
  const double waited = seconds_since(start);
  EXPECT_GE(waited, 0.35);
  EXPECT_LT(waited, 1.0);
}

TEST(DeviceLockSlow, LockInTheFutureIsNeverStale) {
  TempDir tmp;
  write_file(tmp.path() / "device.lock", "999999\n");
  set_mtime_from_now(tmp.path() / "device.lock", std::chrono::hours(1));
  const auto start = Clock::now();
  auto guard = acquire_device_lock(tmp.path(), LOCK_WAIT);
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().kind, DeviceLockError::Kind::Busy);
  EXPECT_GE(seconds_since(start), 2.95);
  EXPECT_EQ(read_file(tmp.path() / "device.lock"), "999999\n");
}

TEST(DeviceLockSlow, HeldByAnotherProcessGivesBusyAndLeavesItsFile) {
  TempDir tmp;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  Child holder({HELPER, "hold", tmp.path().string(), "6000"});
  ASSERT_EQ(holder.read_line(5000), "held");
  const ino_t holder_inode = inode_of(tmp.path() / "device.lock");

  const auto start = Clock::now();
  auto guard = acquire_device_lock(tmp.path(), LOCK_WAIT);
  const double waited = seconds_since(start);
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().kind, DeviceLockError::Kind::Busy);
  EXPECT_GE(waited, 2.95);
  EXPECT_LT(waited, 3.6);
  EXPECT_EQ(read_file(tmp.path() / "device.lock"), std::to_string(holder.pid()) + "\n");
  EXPECT_EQ(inode_of(tmp.path() / "device.lock"), holder_inode);
  EXPECT_EQ(mode_of(tmp.path()), 0700u);
}

TEST(DeviceLockSlow, WaiterGetsTheLockWhenTheHolderLetsGo) {
  TempDir tmp;
  Child holder({HELPER, "hold", tmp.path().string(), "1000"});
  ASSERT_EQ(holder.read_line(5000), "held");
  const auto start = Clock::now();
  auto guard = acquire_device_lock(tmp.path(), LOCK_WAIT);
  ASSERT_TRUE(guard);
  EXPECT_GT(seconds_since(start), 0.5);
  EXPECT_EQ(holder.wait(), 0);
}

TEST(DeviceLockUnsafeDirectory, SymlinkIsRefused) {
  TempDir tmp;
  fs::create_directory(tmp.path() / "real");
  fs::create_directory_symlink(tmp.path() / "real", tmp.path() / "link");
  auto guard = acquire_device_lock(tmp.path() / "link", LOCK_WAIT);
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().kind, DeviceLockError::Kind::Io);
  EXPECT_NE(guard.error().text.find("symbolic link"), std::string::npos) << guard.error().text;
  EXPECT_FALSE(fs::exists(tmp.path() / "real" / "device.lock"));
}

TEST(DeviceLockUnsafeDirectory, AnotherUsersDirectoryIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
  TempDir tmp;
  const fs::path dir = tmp.path() / "theirs";
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  auto guard = acquire_device_lock(dir, LOCK_WAIT);
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().kind, DeviceLockError::Kind::Io);
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
  EXPECT_EQ(mode_of(dir), 0777u);
}

TEST(DeviceLockUnsafeDirectory, DirectoryThatIsAFile) {
  TempDir tmp;
  write_file(tmp.path() / "plain", "x");
  const auto start = Clock::now();
  auto guard = acquire_device_lock(tmp.path() / "plain", LOCK_WAIT);
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().kind, DeviceLockError::Kind::Io);
  EXPECT_LT(seconds_since(start), 0.5);
}

// A holder that outlived the stale limit was taken over; letting go must
// not remove the new holder's lock.
TEST(DeviceLock, ReleaseLeavesALockThatIsNoLongerItsOwn) {
  TempDir tmp;
  auto guard = acquire_device_lock(tmp.path(), LOCK_WAIT);
  ASSERT_TRUE(guard);
  fs::remove(tmp.path() / "device.lock");
  write_file(tmp.path() / "device.lock", "424242\n");
  kv::signin::release_device_lock(*guard);
  EXPECT_EQ(read_file(tmp.path() / "device.lock"), "424242\n");
}

TEST(DeviceLockSlow, SixteenProcessesNeverOverlap) {
  TempDir tmp;
  const fs::path dir = tmp.path() / "signin";
  const fs::path log = dir / "shared.log";
  constexpr int PROCESSES = 16;
  constexpr int ROUNDS = 50;
  std::vector<std::unique_ptr<Child>> children;
  for (int i = 0; i < PROCESSES; ++i) {
    children.push_back(std::make_unique<Child>(
        std::vector<std::string>{HELPER, "stress", dir.string(), log.string(), std::to_string(ROUNDS)}));
  }
  for (auto& c : children) EXPECT_EQ(c->wait(), 0);

  std::ifstream in(log);
  std::string kind, pid, open_pid;
  int lines = 0;
  std::map<std::string, int> rounds;
  while (in >> kind >> pid) {
    ++lines;
    if (kind == "B") {
      ASSERT_TRUE(open_pid.empty()) << "line " << lines << ": " << pid << " entered while " << open_pid << " held the lock";
      open_pid = pid;
    } else {
      ASSERT_EQ(kind, "E");
      ASSERT_EQ(pid, open_pid) << "line " << lines;
      open_pid.clear();
      ++rounds[pid];
    }
  }
  EXPECT_EQ(lines, PROCESSES * ROUNDS * 2);
  EXPECT_EQ(rounds.size(), static_cast<size_t>(PROCESSES));
  for (const auto& [p, n] : rounds) EXPECT_EQ(n, ROUNDS) << p;
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

}  // namespace
