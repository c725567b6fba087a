#pragma once

#include <expected>
#include <string>

#include "kv/shell/update/unique_fd.hpp"

namespace kv::shell::update {

inline constexpr const char* DOWNLOAD_DIR_NAME = "kolva-update";

// "kolva-update" under TMPDIR (when set and not empty), else under /tmp.
[[nodiscard]] std::string download_dir_path();

struct DownloadDir {
    std::string path;
    UniqueFd fd;  // the checked directory itself, for openat()
};

// Creates the directory (and missing parents), refuses one that is a symbolic link, not a
// directory or owned by another user, and sets its mode to 0700.
[[nodiscard]] std::expected<DownloadDir, std::string> open_download_dir();

}  // namespace kv::shell::update
