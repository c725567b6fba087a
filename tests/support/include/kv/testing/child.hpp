#pragma once
// Child processes of a test: one to talk to while it runs, or one run to its
// end.
#include <sys/types.h>

#include <string>
#include <vector>

namespace kv::testing {

// A child process (argv[0] is looked up on PATH when it has no slash), its
// standard output on a pipe, with standard error too when asked. The
// destructor ends it (by its own pid) if it still runs.
class Child {
 public:
  enum class Stderr { Inherit, Merge };
  // Throws std::system_error when the process cannot be started.
  explicit Child(const std::vector<std::string>& argv, Stderr stderr_to = Stderr::Inherit);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  pid_t pid() const { return pid_; }

  // Reads the output up to a line feed (not included); what came before
  // when the output ends or timeout_ms pass first.
  std::string read_line(int timeout_ms);
  // Reads the output to its end.
  std::string read_all();
  // The exit status, or -1 when it did not end normally.
  int wait();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  bool reaped_ = false;
};

struct RunResult {
  int exit_code = -1;
  std::string output;  // standard output and error together
};

// Runs a program with arguments (no shell) to its end.
RunResult run(const std::vector<std::string>& argv);

}  // namespace kv::testing
