#include "kv/shell/update/installer_launch.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <thread>
#include <vector>

#include "kv/base/reap.hpp"
#include "kv/base/same_file.hpp"
#include "kv/base/unique_fd.hpp"
#include "kv/shell/update/installer_name.hpp"
#include "kv/shell/update/os_error.hpp"
#include "kv/shell/update/path_text.hpp"

extern char** environ;

namespace kv::shell::update {
namespace {

// A file that was open for writing a moment ago cannot be executed while a process
// forked meanwhile by another thread still holds that descriptor (until its own exec
// closes it): a few short waits cover that.
constexpr int TEXT_BUSY_ATTEMPTS = 5;
constexpr std::chrono::milliseconds TEXT_BUSY_WAIT{20};

struct SpawnFileActions {
    posix_spawn_file_actions_t actions{};
    bool ready = false;
    SpawnFileActions() { ready = posix_spawn_file_actions_init(&actions) == 0; }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    ~SpawnFileActions() {
        if (ready) posix_spawn_file_actions_destroy(&actions);
    }
};

std::unexpected<std::string> start_failure(int code) {
    return std::unexpected("Failed to start installer: " + os_error_text(code));
}

std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Answers the errno of the child's failed exec, or 0 once the exec happened (the
// close-on-exec pipe then reads as closed).
int exec_result(int pipe_read) {
    int code = 0;
    for (;;) {
        const ssize_t n = ::read(pipe_read, &code, sizeof code);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(sizeof code) ? code : 0;
    }
}

// Runs the file behind `fd` itself (fexecve), so that exactly the checked bytes start.
int spawn_from_descriptor_once(int fd, int devnull, char* const* argv, pid_t& pid) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return errno;
    const kv::base::UniqueFd report_read(report[0]);
    kv::base::UniqueFd report_write(report[1]);
    pid = ::fork();
    if (pid < 0) return errno;
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        if (::dup2(devnull, STDOUT_FILENO) < 0 || ::dup2(devnull, STDERR_FILENO) < 0) {
            const int code = errno;
            (void)!::write(report[1], &code, sizeof code);
            ::_exit(127);
        }
        // A script's interpreter opens the script as /dev/fd/N after the exec, so the
        // descriptor must outlive it.
        (void)::fcntl(fd, F_SETFD, 0);
        ::fexecve(fd, argv, environ);
        const int code = errno;
        (void)!::write(report[1], &code, sizeof code);
        ::_exit(127);
    }
    report_write.reset();
    const int code = exec_result(report_read.get());
    if (code != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    return code;
}

std::expected<void, std::string> spawn_from_descriptor(int checked_fd, const std::string& path,
                                                       const std::vector<std::string>& args) {
    // Above the standard descriptors, so that redirecting those cannot touch it.
    const kv::base::UniqueFd fd(::fcntl(checked_fd, F_DUPFD_CLOEXEC, 3));
    if (!fd) return start_failure(errno);
    const kv::base::UniqueFd devnull(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!devnull) return start_failure(errno);
    const auto argv = argv_of(path, args);
    pid_t pid = -1;
    int code = 0;
    for (int attempt = 0; attempt < TEXT_BUSY_ATTEMPTS; ++attempt) {
        code = spawn_from_descriptor_once(fd.get(), devnull.get(), argv.data(), pid);
        if (code != ETXTBSY) break;
        std::this_thread::sleep_for(TEXT_BUSY_WAIT);
    }
    if (code != 0) return start_failure(code);
    kv::base::reap_in_background(pid);
    return {};
}

// xdg-open opens the file by its path: hand the path on only while it leads to the
// checked file, which nobody may write, in a directory only this user may change.
std::expected<void, std::string> path_still_checked(const CheckedFile& file) {
    struct stat by_fd {}, by_path {}, dir {};
    if (::fstat(file.fd, &by_fd) != 0 || ::fstat(file.dir_fd, &dir) != 0) return start_failure(errno);
    const bool private_dir = dir.st_uid == ::geteuid() && (dir.st_mode & 077) == 0;
    const bool read_only = S_ISREG(by_fd.st_mode) && by_fd.st_uid == ::geteuid() && (by_fd.st_mode & 0222) == 0 &&
                           by_fd.st_nlink == 1;
    const bool same = ::stat(file.path.c_str(), &by_path) == 0 && kv::base::same_file(by_path, by_fd);
    if (!private_dir || !read_only || !same) {
        return std::unexpected(std::string("Failed to start installer: its path no longer leads to the checked file"));
    }
    return {};
}

std::expected<void, std::string> spawn_on_path(const std::string& program, const std::vector<std::string>& args) {
    SpawnFileActions files;
    if (!files.ready) return start_failure(ENOMEM);
    if (posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(&files.actions, STDOUT_FILENO, STDERR_FILENO) != 0) {
        return start_failure(ENOMEM);
    }
    const auto argv = argv_of(program, args);
    pid_t pid = -1;
    // glibc's posix_spawn reports a failed exec (missing program) as its return value.
    const int rc = ::posix_spawnp(&pid, program.c_str(), &files.actions, nullptr, argv.data(), environ);
    if (rc != 0) return start_failure(rc);
    kv::base::reap_in_background(pid);
    return {};
}

}  // namespace

std::expected<void, std::string> start_installer(const CheckedFile& file) {
    // A path that is not UTF-8 text has no recognisable ending and is handed to xdg-open.
    const std::string_view text = is_valid_utf8(file.path) ? std::string_view(file.path) : std::string_view();
    switch (installer_kind(text).value_or(InstallerKind::Deb)) {
        case InstallerKind::Exe:
        case InstallerKind::Msi:
            return spawn_from_descriptor(file.fd, file.path, {"/S", "/UPDATE", "/R"});
        case InstallerKind::AppImage:
            // Executable, and still writable by nobody; a failure shows up as the start's own error.
            (void)::fchmod(file.fd, 0555);
            return spawn_from_descriptor(file.fd, file.path, {});
        case InstallerKind::Deb:
            break;
    }
    if (auto checked = path_still_checked(file); !checked) return checked;
    return spawn_on_path("xdg-open", {file.path});
}

}  // namespace kv::shell::update
