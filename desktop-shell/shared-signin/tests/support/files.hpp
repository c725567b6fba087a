#pragma once
// Files of the wrong kind where the sign-in directory expects a regular one.
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <kv/testing/files.hpp>

namespace kv::signin::testing {

// Things that can stand where the sign-in directory expects a regular file.
enum class Unusable { Fifo, Directory, SymlinkToFile, DanglingSymlink, Socket };

// Puts one at `p`; a symbolic link points at `p` + ".target" (a regular file
// holding `content` for SymlinkToFile). False when it could not be made.
inline bool plant_unusable(const std::filesystem::path& p, Unusable kind, const std::string& content) {
  const std::filesystem::path target = p.string() + ".target";
  switch (kind) {
    case Unusable::Fifo: return ::mkfifo(p.c_str(), 0600) == 0;
    case Unusable::Directory: return ::mkdir(p.c_str(), 0700) == 0;
    case Unusable::SymlinkToFile: kv::testing::write_file(target, content); return ::symlink(target.c_str(), p.c_str()) == 0;
    case Unusable::DanglingSymlink: return ::symlink(target.c_str(), p.c_str()) == 0;
    case Unusable::Socket: {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      if (fd < 0 || p.string().size() >= sizeof addr.sun_path) return false;
      std::memcpy(addr.sun_path, p.c_str(), p.string().size());
      const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      ::close(fd);
      return bound;
    }
  }
  return false;
}

// One row of the tables of unusable files, named for the test's name.
struct UnusableCase {
  const char* name;
  Unusable kind;
};

inline std::vector<UnusableCase> unusable_cases() {
  return {{"fifo", Unusable::Fifo},
          {"directory", Unusable::Directory},
          {"symlink_to_a_file", Unusable::SymlinkToFile},
          {"dangling_symlink", Unusable::DanglingSymlink},
          {"socket", Unusable::Socket}};
}

// What stands at `p`, not following a link: "fifo", "directory", "socket",
// "link to <target>", "file <content>" or "nothing".
inline std::string what_is_at(const std::filesystem::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) != 0) return "nothing";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISDIR(st.st_mode)) return "directory";
  if (S_ISSOCK(st.st_mode)) return "socket";
  if (S_ISLNK(st.st_mode)) return "link to " + std::filesystem::read_symlink(p).string();
  return "file " + kv::testing::read_file(p);
}

}  // namespace kv::signin::testing
