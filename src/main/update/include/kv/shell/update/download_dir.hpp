#pragma once

#include <expected>
#include <string>

#include "kv/base/private_dir.hpp"
#include "kv/base/unique_fd.hpp"

namespace kv::shell::update {

inline constexpr const char* DOWNLOAD_DIR_NAME = "kolva-update";

// "kolva-update" under TMPDIR (when set and not empty), else under /tmp.
[[nodiscard]] std::string download_dir_path();

struct DownloadDir {
    std::string path;
    kv::base::UniqueFd fd;  // the checked directory itself, for openat()
};

// The page's text for a directory that could not be made or was refused: the
// operating system's text, or "update directory PATH is a symbolic link" (is not a
// directory, is owned by another user).
[[nodiscard]] std::string describe_dir_error(const kv::base::PrivateDirError& error);

// Creates the directory (and missing parents), refuses one that is a symbolic link, not a
// directory or owned by another user, and sets its mode to 0700.
[[nodiscard]] std::expected<DownloadDir, std::string> open_download_dir();

}  // namespace kv::shell::update
