#pragma once

#include <expected>
#include <string>

namespace kv::shell::update {

// A checked installer, as the install step hands it on.
struct CheckedFile {
    int fd = -1;               // read-only descriptor of the file whose signature was checked
    int dir_fd = -1;           // the download directory it lies in
    const std::string& path;   // its path (raw bytes), for what must open it by name
};

// Starts the installer without a shell, according to the lower-cased path text:
// .exe/.msi run themselves with "/S", "/UPDATE", "/R"; .appimage is made 0555 and run;
// both run from the checked descriptor itself, never from the path. Anything else is
// opened with xdg-open (found on PATH), which needs the path: it is handed on only when
// it still leads to the checked file, which nobody can write. Standard output and error
// go to /dev/null, standard input is inherited. The child is not waited for, but a
// detached thread reaps it so that it never lingers as a zombie.
// Failure: "Failed to start installer: " and the operating system's text or the reason.
[[nodiscard]] std::expected<void, std::string> start_installer(const CheckedFile& file);

}  // namespace kv::shell::update
