/*
 * Starts a program directly from an argument vector and collects its exit status. spawn returns as
 * soon as the child is started, and the caller then has to reap the pid, for example with
 * wait_exit_status. Failures travel as errno values, which os_error_text turns into a message.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <system_error>

extern char** environ;

namespace kv::shell::tts::detail {
namespace {

// Owns a posix_spawn attribute or file-action object from init to destroy.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { ok_ = Init(&value_) == 0; }
  ~SpawnObject() {
    // An object whose init failed must not be destroyed.
    if (ok_) Destroy(&value_);
  }
  // A copy would destroy the same underlying object twice.
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  bool ok() const { return ok_; }
  T* get() { return &value_; }

 private:
  T value_{};
  bool ok_ = false;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

}  // namespace

std::expected<pid_t, int> spawn(std::string_view program, const std::vector<std::string>& args,
                                Output output) {
  // posix_spawnp wants writable char pointers, so the arguments are copied. argv points into these
  // strings, so owned must not change once argv is being filled.
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.emplace_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (auto& arg : owned) {
    // A C argument ends at its first NUL; passing the rest silently cut off
    // would speak something other than what was asked.
    if (arg.find('\0') != std::string::npos) return std::unexpected(EINVAL);
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);

  FileActions actions;
  SpawnAttributes attr;
  if (!actions.ok() || !attr.ok()) return std::unexpected(ENOMEM);
  if (output == Output::discard) {
    if (int rc = posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null",
                                                  O_WRONLY, 0);
        rc != 0) {
      return std::unexpected(rc);
    }
    // File actions run in the order they were added: standard output already points to /dev/null
    // when it is copied onto standard error.
    if (int rc = posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
        rc != 0) {
      return std::unexpected(rc);
    }
  }
  // The tool starts with a clean signal state, whatever this thread blocks
  // or the toolkit ignores.
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(attr.get(), &none);
  posix_spawnattr_setsigdefault(attr.get(), &defaults);
  // Without these flags the mask and the default set stored above are ignored.
  posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  // The error is the return value, not errno.
  if (int rc = posix_spawnp(&pid, argv[0], actions.get(), attr.get(), argv.data(), environ);
      rc != 0) {
    return std::unexpected(rc);
  }
  return pid;
}

int wait_exit_status(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    // A signal can interrupt the wait while the child still runs, so EINTR means wait again.
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string os_error_text(int code) {
  return std::generic_category().message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace kv::shell::tts::detail
