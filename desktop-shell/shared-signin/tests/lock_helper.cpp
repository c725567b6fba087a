// A separate process that takes the device lock, for the lock tests here and
// the shell's sign-in tests (tests/signin).
//   lock_helper hold DIR MS [REFRESH_MS]  take the lock, print "held", keep it
//                                         MS ms (touching it every REFRESH_MS)
//   lock_helper stress DIR FILE N         take the lock N times; each time append
//                                         "B <pid>" and "E <pid>" lines to FILE
//   lock_helper race DIR FILE GO          print "ready", wait until the test lets
//                                         go of its flock on GO, then take the
//                                         lock once and log as stress does
// The stress and race holders touch the lock every millisecond, so that the
// refresh runs while the others race.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

#include <kv/signin/device_lock.hpp>

namespace {

using namespace std::chrono_literals;

void append_line(int fd, const std::string& line) {
  (void)!::write(fd, line.data(), line.size());
}

int hold(const char* dir, int ms, int refresh_ms) {
  auto guard = kv::signin::acquire_device_lock(dir, kv::signin::LOCK_WAIT, std::chrono::milliseconds(refresh_ms));
  if (!guard) return 3;
  std::puts("held");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 0;
}

// Holds the lock for a moment between a "B" and an "E" line.
int log_round(const char* file, const std::string& pid) {
  const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return 5;
  append_line(fd, "B " + pid + "\n");
  std::this_thread::sleep_for(3ms);
  append_line(fd, "E " + pid + "\n");
  ::close(fd);
  return 0;
}

int stress(const char* dir, const char* file, int rounds) {
  const std::string pid = std::to_string(::getpid());
  int busy = 0;
  for (int done = 0; done < rounds;) {
    auto guard = kv::signin::acquire_device_lock(dir, kv::signin::LOCK_WAIT, 1ms);
    if (!guard) {
      if (guard.error().kind != kv::signin::DeviceLockError::Kind::Busy || ++busy > 100) return 4;
      continue;
    }
    if (int rc = log_round(file, pid)) return rc;
    kv::signin::release_device_lock(*guard);
    ++done;
  }
  return 0;
}

int race(const char* dir, const char* file, const char* go) {
  const int go_fd = ::open(go, O_RDONLY | O_CLOEXEC);
  if (go_fd < 0) return 6;
  std::puts("ready");
  std::fflush(stdout);
  if (::flock(go_fd, LOCK_SH) != 0) return 6;
  ::close(go_fd);
  auto guard = kv::signin::acquire_device_lock(dir, 60s, 1ms);
  if (!guard) return 4;
  return log_round(file, std::to_string(::getpid()));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hold" && (argc == 4 || argc == 5))
    return hold(argv[2], std::atoi(argv[3]),
                argc == 5 ? std::atoi(argv[4]) : static_cast<int>(kv::signin::LOCK_REFRESH_INTERVAL.count()));
  if (mode == "stress" && argc == 5) return stress(argv[2], argv[3], std::atoi(argv[4]));
  if (mode == "race" && argc == 5) return race(argv[2], argv[3], argv[4]);
  std::fputs("usage: lock_helper hold DIR MS [REFRESH_MS] | stress DIR FILE N | race DIR FILE GO\n", stderr);
  return 2;
}
