#include <kv/testing/zombies.hpp>

#include <kv/testing/files.hpp>

#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

namespace kv::testing {

std::vector<pid_t> zombie_children() {
  std::vector<pid_t> zombies;
  const pid_t self = ::getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses, so
    // the fields are read after the last ')'.
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (state == 'Z' && ppid == self) zombies.push_back(std::stoi(name));
  }
  return zombies;
}

}  // namespace kv::testing
