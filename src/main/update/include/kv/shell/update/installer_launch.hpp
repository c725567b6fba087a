#pragma once

#include <expected>
#include <string>

namespace kv::shell::update {

// Starts the received installer without a shell: .exe/.msi run themselves with "/S",
// "/UPDATE", "/R"; .appimage is made 0755 and run; anything else is opened with xdg-open
// (found on PATH). Standard output and error go to /dev/null, standard input is inherited.
// The child is not waited for, but a detached thread reaps it so that it never lingers as a
// zombie. Failure: "Failed to start installer: " and the operating system's text.
[[nodiscard]] std::expected<void, std::string> start_installer(const std::string& path);

}  // namespace kv::shell::update
