/*
 * Picks the download directory's path, has make_private_dir create and check it, and pairs the
 * path with the descriptor that call returned. A refusal becomes text on the way out.
 */
#include "kv/shell/update/download_dir.hpp"

#include <cstdlib>
#include <filesystem>

#include "kv/shell/update/os_error.hpp"

namespace kv::shell::update {

std::string download_dir_path() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset: as a base it would give a path relative to the working
    // directory.
    const std::filesystem::path base = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    return (base / DOWNLOAD_DIR_NAME).string();
}

std::string describe_dir_error(const kv::base::PrivateDirError& error) {
    using Kind = kv::base::PrivateDirError::Kind;
    const std::string dir = "update directory " + error.path.string();
    switch (error.kind) {
        case Kind::SymbolicLink:
            return dir + " is a symbolic link";
        case Kind::NotDirectory:
            return dir + " is not a directory";
        case Kind::OtherOwner:
            return dir + " is owned by another user";
        case Kind::System:
            // Goes on to the errno text below, which does not name the directory.
            break;
    }
    return os_error_text(error.code);
}

std::expected<DownloadDir, std::string> open_download_dir() {
    std::string path = download_dir_path();
    auto fd = kv::base::make_private_dir(path);
    if (!fd) return std::unexpected(describe_dir_error(fd.error()));
    return DownloadDir{std::move(path), std::move(*fd)};
}

}  // namespace kv::shell::update
