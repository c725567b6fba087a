// A separate process that takes the device lock, for the lock tests.
//   lock_helper hold DIR MS          take the lock, print "held", keep it MS ms
//   lock_helper stress DIR FILE N    take the lock N times; each time append
//                                    "B <pid>" and "E <pid>" lines to FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <kv/signin/device_lock.hpp>

namespace {

void append_line(int fd, const std::string& line) {
  (void)!::write(fd, line.data(), line.size());
}

int hold(const char* dir, int ms) {
  auto guard = kv::signin::acquire_device_lock(dir, kv::signin::LOCK_WAIT);
  if (!guard) return 3;
  std::puts("held");
  std::fflush(stdout);
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return 0;
}

int stress(const char* dir, const char* file, int rounds) {
  const std::string pid = std::to_string(::getpid());
  int busy = 0;
  for (int done = 0; done < rounds;) {
    auto guard = kv::signin::acquire_device_lock(dir, kv::signin::LOCK_WAIT);
    if (!guard) {
      if (guard.error().kind != kv::signin::DeviceLockError::Kind::Busy || ++busy > 100) return 4;
      continue;
    }
    const int fd = ::open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 5;
    append_line(fd, "B " + pid + "\n");
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    append_line(fd, "E " + pid + "\n");
    ::close(fd);
    kv::signin::release_device_lock(*guard);
    ++done;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hold" && argc == 4) return hold(argv[2], std::atoi(argv[3]));
  if (mode == "stress" && argc == 5) return stress(argv[2], argv[3], std::atoi(argv[4]));
  std::fputs("usage: lock_helper hold DIR MS | stress DIR FILE N\n", stderr);
  return 2;
}
