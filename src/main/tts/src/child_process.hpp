#pragma once
// Starting the speech tool and `which`: argument vectors, no shell.
#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace kv::shell::tts::detail {

enum class Output {
  inherit,  // standard output and error stay the shell's
  discard,  // standard output and error go to /dev/null
};

// Starts `program`, looked up on PATH, with `args` after the program name.
// Standard input is always inherited. The error is an errno value; an
// argument holding a NUL byte cannot be passed and gives EINVAL.
std::expected<pid_t, int> spawn(std::string_view program, const std::vector<std::string>& args,
                                Output output);

// Waits for `pid`; its exit status, or -1 when it did not exit normally or
// could not be waited for.
int wait_exit_status(pid_t pid);

// The system's text for an errno value with its code:
// "No such file or directory (os error 2)".
std::string os_error_text(int code);

}  // namespace kv::shell::tts::detail
