#include "kv/shell/update/installer_launch.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "kv/shell/update/installer_name.hpp"
#include "kv/shell/update/os_error.hpp"
#include "kv/shell/update/path_text.hpp"

extern char** environ;

namespace kv::shell::update {
namespace {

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

std::string start_failure(int code) { return "Failed to start installer: " + os_error_text(code); }

// The child runs on its own; this thread only collects its exit status.
void reap_in_background(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child is collected when the shell exits shortly after.
    }
}

// `search_path`: look the program up on PATH (xdg-open); otherwise run the file itself.
std::expected<void, std::string> spawn_detached(const std::string& program, bool search_path,
                                                const std::vector<std::string>& args) {
    SpawnFileActions files;
    if (!files.ready) return std::unexpected(start_failure(ENOMEM));
    if (posix_spawn_file_actions_addopen(&files.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
        posix_spawn_file_actions_adddup2(&files.actions, STDOUT_FILENO, STDERR_FILENO) != 0) {
        return std::unexpected(start_failure(ENOMEM));
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // glibc's posix_spawn reports a failed exec (missing program, not executable) as its
        // return value, so the page learns about it here.
        rc = search_path ? ::posix_spawnp(&pid, program.c_str(), &files.actions, nullptr, argv.data(), environ)
                         : ::posix_spawn(&pid, program.c_str(), &files.actions, nullptr, argv.data(), environ);
        // The file was open for writing a moment ago; a process forked meanwhile by another
        // thread may still hold that descriptor until its own exec closes it.
        if (rc != ETXTBSY) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (rc != 0) return std::unexpected(start_failure(rc));
    reap_in_background(pid);
    return {};
}

}  // namespace

std::expected<void, std::string> start_installer(const std::string& path) {
    // A path that is not UTF-8 text has no recognisable ending and is handed to xdg-open.
    const std::string_view text = is_valid_utf8(path) ? std::string_view(path) : std::string_view();
    switch (installer_kind(text).value_or(InstallerKind::Deb)) {
        case InstallerKind::Exe:
        case InstallerKind::Msi:
            return spawn_detached(path, false, {"/S", "/UPDATE", "/R"});
        case InstallerKind::AppImage:
            (void)::chmod(path.c_str(), 0755);  // a failure shows up as the start's own error
            return spawn_detached(path, false, {});
        case InstallerKind::Deb:
            break;
    }
    return spawn_detached("xdg-open", true, {path});
}

}  // namespace kv::shell::update
