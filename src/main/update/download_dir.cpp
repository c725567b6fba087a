#include "kv/shell/update/download_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "kv/shell/update/os_error.hpp"

namespace kv::shell::update {
namespace {

// The reason an existing entry cannot serve as our directory, worded for the page.
std::string refusal(const std::string& path, const char* why) {
    return "update directory " + path + " " + why;
}

}  // namespace

std::string download_dir_path() {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    return (base / DOWNLOAD_DIR_NAME).string();
}

std::expected<DownloadDir, std::string> open_download_dir() {
    std::string path = download_dir_path();
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) return std::unexpected(os_error_text(ec.value()));
    }
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error_text(errno));

    // The directory may have been there before us, made by someone else: only a real
    // directory of our own is trusted, and it is opened without following a link.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const int err = errno;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) return std::unexpected(refusal(path, "is a symbolic link"));
            if (!S_ISDIR(st.st_mode)) return std::unexpected(refusal(path, "is not a directory"));
        }
        return std::unexpected(os_error_text(err));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error_text(errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(refusal(path, "is not a directory"));
    if (st.st_uid != ::geteuid()) return std::unexpected(refusal(path, "is owned by another user"));
    if (::fchmod(fd.get(), 0700) != 0) return std::unexpected(os_error_text(errno));
    return DownloadDir{std::move(path), std::move(fd)};
}

}  // namespace kv::shell::update
