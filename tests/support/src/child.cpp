/*
 * Starts programs with posix_spawnp and reads their output through a pipe whose read end the Child
 * owns. The run function joins the steps: spawn with both outputs merged, read to the end, then
 * reap.
 */
#include <kv/testing/child.hpp>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

extern char** environ;

namespace kv::testing {

Child::Child(const std::vector<std::string>& argv, Stderr stderr_to) {
  int fds[2];
  if (argv.empty() || ::pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(EINVAL, std::generic_category(), "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 does not carry close-on-exec, so it survives into the program while both
  // original pipe ends close there.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  if (stderr_to == Stderr::Merge) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int rc = ::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // With the parent's write end closed, a read meets end of file once no other process holds one.
  out_ = fds[0];
  if (rc != 0) {
    ::close(out_);
    // A throwing constructor gets no destructor call, hence the close just above.
    throw std::system_error(rc, std::generic_category(), "cannot start " + argv[0]);
  }
}

Child::~Child() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(out_);
}

std::string Child::read_line(int timeout_ms) {
  std::string line;
  char c;
  while (true) {
    pollfd p{out_, POLLIN, 0};
    // Each poll gets the full timeout again, so it bounds the wait for the next byte.
    if (::poll(&p, 1, timeout_ms) <= 0) return line;
    if (::read(out_, &c, 1) != 1) return line;
    if (c == '\n') return line;
    line += c;
  }
}

std::string Child::read_all() {
  std::string out;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return out;
    }
  }
}

int Child::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Once reaped, the pid may belong to another process, so the destructor must not signal it.
  reaped_ = true;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunResult run(const std::vector<std::string>& argv) {
  Child child(argv, Child::Stderr::Merge);
  // Read before waiting: a child that fills the pipe would block and never exit.
  std::string output = child.read_all();
  return RunResult{child.wait(), std::move(output)};
}

}  // namespace kv::testing
