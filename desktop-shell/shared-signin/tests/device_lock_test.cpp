/*
 * Exercises the device lock, which is a file named device.lock in a given directory, by taking it
 * in this process and in child processes of a helper program. Some tests plant a lock file by hand
 * and shift its modification time, so that staleness, which starts at 20 s, can be checked without
 * waiting that long. Others compare content, inode and mode before and after, to show what a
 * refused or late caller leaves untouched. The contention tests have the children write entry and
 * exit lines to a shared log, which is replayed afterwards to prove that no two holders
 * overlapped.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <csignal>
#include <map>
#include <sys/file.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <kv/signin/device_lock.hpp>

#include <kv/testing/child.hpp>
#include <kv/testing/files.hpp>
#include <kv/testing/temp_dir.hpp>

#include "support/files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kv::signin::acquire_device_lock;
using kv::signin::DeviceLockError;
using kv::signin::LOCK_WAIT;
using kv::signin::testing::plant_unusable;
using kv::signin::testing::Unusable;
using kv::signin::testing::UnusableCase;
using kv::signin::testing::what_is_at;
using kv::testing::Child;
using kv::testing::file_mode;
using kv::testing::read_file;
using kv::testing::TempDir;
using kv::testing::write_file;
using Clock = std::chrono::steady_clock;

// The helper takes a mode as its first argument: "hold" keeps the lock for a given time, while
// "stress" and "race" write their entries and exits to a log.
const std::string HELPER = KV_LOCK_HELPER;

// Measured on the steady clock, so a change of the wall clock during a test cannot distort a
// waiting time.
double seconds_since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// Sets a file's modification time `offset` away from the wall clock now.
// (of a symbolic link itself, not its target)
void set_mtime_from_now(const fs::path& p, std::chrono::nanoseconds offset) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Working in whole nanoseconds lets the division below carry between the two fields: 1000.5 s
  // shifted by -20001 ms is 980.499 s, which becomes {980, 499000000}.
  const long long ns = static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec + offset.count();
  // utimensat takes the access time first and the modification time second; both get the same
  // value.
  timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// The wall-clock seconds since a file's modification time.
double age_of(const fs::path& p) {
  struct stat st{};
  timespec now{};
  if (::lstat(p.c_str(), &st) != 0 || ::clock_gettime(CLOCK_REALTIME, &now) != 0) return -1;
  // The nanosecond part may be negative and still adds up: from 98.9 s to 100.1 s is 2 + (-0.8) =
  // 1.2 s.
  return static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) + (now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
}

// Tells a lock file that was left alone from one that was removed and written again with the same
// text. Gives 0 if nothing is at the path.
ino_t inode_of(const fs::path& p) {
  struct stat st{};
  return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(DeviceLock, TakesAndReleases) {
  TempDir tmp;
  // Neither "parent" nor "signin" exists yet, so taking the lock has to create the whole path.
  const fs::path dir = tmp.path() / "parent" / "signin";
  auto guard = acquire_device_lock(dir, LOCK_WAIT);
  ASSERT_TRUE(guard) << guard.error().text;
  EXPECT_TRUE(guard->armed());
  EXPECT_EQ(guard->path(), dir / "device.lock");
  EXPECT_EQ(read_file(dir / "device.lock"), std::to_string(::getpid()) + "\n");
  EXPECT_EQ(file_mode(dir), 0700u);
  kv::signin::release_device_lock(*guard);
  EXPECT_FALSE(guard->armed());
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

TEST(DeviceLock, GuardReleasesWhenDropped) {
  TempDir tmp;
  {
    auto guard = acquire_device_lock(tmp.path(), LOCK_WAIT);
    ASSERT_TRUE(guard);
    // Moving hands over the duty to release: the source is disarmed, so its destructor leaves the
    // file to `moved`. The file must outlive the move and go only at the end of the scope.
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
  EXPECT_EQ(file_mode(tmp.path()), 0700u);
}

// The lock excludes by file, not by process: a second attempt from the same pid gets no special
// treatment and runs out its wait while `first` is alive.
TEST(DeviceLock, SameProcessWaitsLikeAnotherShell) {
  TempDir tmp;
  auto first = acquire_device_lock(tmp.path(), LOCK_WAIT);
  ASSERT_TRUE(first);
  const auto start = Clock::now();
  auto second = acquire_device_lock(tmp.path(), 200ms);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().kind, DeviceLockError::Kind::Busy);
  // The bound sits slightly under the 200 ms limit to leave room for timer rounding.
  EXPECT_GE(seconds_since(start), 0.19);
}

TEST(DeviceLock, StaleLockIsTakenAtOnce) {
  TempDir tmp;
  write_file(tmp.path() / "device.lock", "999999\n");
  // One millisecond past the 20 s limit, so the very first look must already find the lock stale.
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
  // At 19.6 s old the file has 0.4 s to go. The lower bound proves it was not taken early, the
  // upper one that the waiter noticed soon after instead of sitting out its full wait.
  EXPECT_GE(waited, 0.35);
  EXPECT_LT(waited, 1.0);
}

TEST(DeviceLockSlow, LockInTheFutureIsNeverStale) {
  TempDir tmp;
  write_file(tmp.path() / "device.lock", "999999\n");
  // A modification time ahead of the clock gives a negative age, which must count as held. The
  // attempt then lasts the whole wait of about 3 s and the planted text stays.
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
  // The hold of 6000 ms outlasts the wait of about 3 s, so the attempt has to end as busy.
  Child holder({HELPER, "hold", tmp.path().string(), "6000"});
  // Reading "held" first makes sure that the child owns the lock before the clock starts and the
  // inode is noted.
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
  EXPECT_EQ(file_mode(tmp.path()), 0700u);
}

TEST(DeviceLockSlow, WaiterGetsTheLockWhenTheHolderLetsGo) {
  TempDir tmp;
  Child holder({HELPER, "hold", tmp.path().string(), "1000"});
  ASSERT_EQ(holder.read_line(5000), "held");
  const auto start = Clock::now();
  auto guard = acquire_device_lock(tmp.path(), LOCK_WAIT);
  ASSERT_TRUE(guard);
  // Looser than the 1000 ms hold, because part of it may pass between the child's "held" and the
  // start of the clock.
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
  // The refusal must come before anything is written through the link.
  EXPECT_FALSE(fs::exists(tmp.path() / "real" / "device.lock"));
}

TEST(DeviceLockUnsafeDirectory, AnotherUsersDirectoryIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a directory to another user";
  TempDir tmp;
  const fs::path dir = tmp.path() / "theirs";
  ASSERT_EQ(::mkdir(dir.c_str(), 0777), 0);
  // The mode given to mkdir is narrowed by the umask, so chmod sets it exactly; the last check
  // relies on 0777.
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  // Root could write here regardless of the mode, so the refusal has to come from looking at the
  // owner. The directory must not be tightened either.
  auto guard = acquire_device_lock(dir, LOCK_WAIT);
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().kind, DeviceLockError::Kind::Io);
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
  EXPECT_EQ(file_mode(dir), 0777u);
}

TEST(DeviceLockUnsafeDirectory, DirectoryThatIsAFile) {
  TempDir tmp;
  write_file(tmp.path() / "plain", "x");
  const auto start = Clock::now();
  auto guard = acquire_device_lock(tmp.path() / "plain", LOCK_WAIT);
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().kind, DeviceLockError::Kind::Io);
  // An unusable directory will not get better by waiting, so the error must come back well before
  // the wait is over.
  EXPECT_LT(seconds_since(start), 0.5);
}

// A holder that outlived the stale limit was taken over; letting go must
// not remove the new holder's lock.
TEST(DeviceLock, ReleaseLeavesALockThatIsNoLongerItsOwn) {
  TempDir tmp;
  auto guard = acquire_device_lock(tmp.path(), LOCK_WAIT);
  ASSERT_TRUE(guard);
  // Removing the file before writing makes it a different file at the same name, as a takeover
  // would, while the guard is still armed.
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
    // The directory is not created beforehand, so the children also race to make it.
    children.push_back(std::make_unique<Child>(
        std::vector<std::string>{HELPER, "stress", dir.string(), log.string(), std::to_string(ROUNDS)}));
  }
  // The log is read only after the last child has exited, when it is complete.
  for (auto& c : children) EXPECT_EQ(c->wait(), 0);

  std::ifstream in(log);
  std::string kind, pid, open_pid;
  int lines = 0;
  std::map<std::string, int> rounds;
  // `open_pid` is the process now inside the lock, empty when there is none. "B 7, E 7, B 9"
  // passes, whereas "B 7, B 9" fails on the second line because 7 has not left.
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
  // Each round writes one B and one E line: 16 * 50 * 2 = 1600. A lost line or a skipped round
  // shows up here even if nothing overlapped.
  EXPECT_EQ(lines, PROCESSES * ROUNDS * 2);
  EXPECT_EQ(rounds.size(), static_cast<size_t>(PROCESSES));
  for (const auto& [p, n] : rounds) EXPECT_EQ(n, ROUNDS) << p;
  EXPECT_FALSE(fs::exists(dir / "device.lock"));
}

// Nothing but a regular file is a lock: whatever else stands at the name,
// however old, is unusable (Io, reported as "busy") and left as it is.
class DeviceLockUnusableFile : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(DeviceLockUnusableFile, IsRefusedAndLeftAlone) {
  TempDir tmp;
  const fs::path lock = tmp.path() / "device.lock";
  ASSERT_TRUE(plant_unusable(lock, GetParam().kind, "999999\n"));
  // Far past the stale limit, so age alone would allow a takeover. For a symbolic link the time is
  // set on the link itself.
  set_mtime_from_now(lock, -std::chrono::minutes(5));
  const std::string before = what_is_at(lock);
  auto guard = acquire_device_lock(tmp.path(), LOCK_WAIT);
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().kind, DeviceLockError::Kind::Io);
  EXPECT_NE(guard.error().text.find("not a regular file"), std::string::npos) << guard.error().text;
  EXPECT_EQ(what_is_at(lock), before);
}

// Each case's name becomes part of a test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DeviceLockUnusableFile, ::testing::ValuesIn(kv::signin::testing::unusable_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The holder touches its file while it holds it, so a flow that runs past
// the stale limit keeps its lock. Here the file is made to look 18 s old;
// without the touch it would be taken over 2 s later, within the wait.
TEST(DeviceLockSlow, LiveHolderIsNeverJudgedStale) {
  TempDir tmp;
  const fs::path lock = tmp.path() / "device.lock";
  Child holder({HELPER, "hold", tmp.path().string(), "8000", "300"});
  ASSERT_EQ(holder.read_line(5000), "held");
  const ino_t holder_inode = inode_of(lock);
  set_mtime_from_now(lock, -18s);
  auto guard = acquire_device_lock(tmp.path(), LOCK_WAIT);
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().kind, DeviceLockError::Kind::Busy);
  EXPECT_EQ(inode_of(lock), holder_inode);
  EXPECT_EQ(read_file(lock), std::to_string(holder.pid()) + "\n");
  // Without a touch the file would be about 21 s old by now, 18 s plus the wait of about 3 s.
  EXPECT_LT(age_of(lock), 5.0);
}

// A holder that dies stops touching its file, which then goes stale 20 s
// after the last touch, as every other shell judges it by the modification
// time.
TEST(DeviceLockSlow, CrashedHolderGoesStaleTwentySecondsAfterItsLastTouch) {
  TempDir tmp;
  const fs::path lock = tmp.path() / "device.lock";
  Child holder({HELPER, "hold", tmp.path().string(), "60000", "100"});
  ASSERT_EQ(holder.read_line(5000), "held");
  // SIGKILL cannot be caught, so the child gets no chance to remove its file.
  ASSERT_EQ(::kill(holder.pid(), SIGKILL), 0);
  EXPECT_EQ(holder.wait(), -1);
  struct stat st{};
  // Read once the child is gone, so this is its final touch. It must be kept from before the
  // takeover, which puts a new file with its own time at the path.
  ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
  // The usual wait of about 3 s would end long before the file goes stale, hence 30 s.
  auto guard = acquire_device_lock(tmp.path(), 30s);
  ASSERT_TRUE(guard);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const double since_touch = static_cast<double>(now.tv_sec - st.st_mtim.tv_sec) +
                             (now.tv_nsec - st.st_mtim.tv_nsec) / 1e9;
  EXPECT_GT(since_touch, 20.0);
  EXPECT_LT(since_touch, 22.0);
  EXPECT_EQ(read_file(lock), std::to_string(::getpid()) + "\n");
}

// Many processes find one stale lock at the same moment, again and again,
// while each holder's refresh touches its file every millisecond: exactly
// one holds the lock at any time, and each gets it once.
TEST(DeviceLockSlow, ManyWaitersRaceOnOneStaleLock) {
  constexpr int ROUNDS = 12;
  constexpr int WAITERS = 12;
  TempDir tmp;
  const fs::path dir = tmp.path() / "signin";
  const fs::path go = tmp.path() / "go";
  fs::create_directory(dir);
  write_file(go, "");
  for (int round = 0; round < ROUNDS; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path log = tmp.path() / ("round-" + std::to_string(round) + ".log");
    write_file(dir / "device.lock", "999999\n");
    set_mtime_from_now(dir / "device.lock", -60s);
    // A flock belongs to the open file description. Without O_CLOEXEC the children would inherit
    // it, and closing the descriptor here would not release the lock.
    const int gate = ::open(go.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(gate, 0);
    ASSERT_EQ(::flock(gate, LOCK_EX), 0);
    std::vector<std::unique_ptr<Child>> waiters;
    for (int i = 0; i < WAITERS; ++i) {
      waiters.push_back(std::make_unique<Child>(
          std::vector<std::string>{HELPER, "race", dir.string(), log.string(), go.string()}));
    }
    // Once each waiter has reported ready, closing the gate starts them together, which makes them
    // meet the same stale file.
    for (auto& w : waiters) ASSERT_EQ(w->read_line(10000), "ready");
    ::close(gate);  // all of them go at once
    for (auto& w : waiters) EXPECT_EQ(w->wait(), 0);

    std::ifstream in(log);
    std::string kind, pid, open_pid;
    std::map<std::string, int> held;
    while (in >> kind >> pid) {
      if (kind == "B") {
        ASSERT_TRUE(open_pid.empty()) << pid << " took the lock while " << open_pid << " held it";
        open_pid = pid;
      } else {
        ASSERT_EQ(pid, open_pid);
        open_pid.clear();
        ++held[pid];
      }
    }
    // Twelve different pids with one entry each: no waiter gave up and none got in twice.
    EXPECT_EQ(held.size(), static_cast<size_t>(WAITERS));
    for (const auto& [p, n] : held) EXPECT_EQ(n, 1) << p;
    EXPECT_FALSE(fs::exists(dir / "device.lock"));
  }
}

}  // namespace
