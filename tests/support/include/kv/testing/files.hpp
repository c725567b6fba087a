#pragma once
// Small file helpers for tests; none follows a symbolic link at the end of
// the path except read_file.
#include <filesystem>
#include <string>
#include <string_view>

namespace kv::testing {

// The file's bytes; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Replaces the file's content, then sets its mode.
void write_file(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);
// Permission bits (07777) of the path itself; 0 when it does not exist.
unsigned file_mode(const std::filesystem::path& path);
bool exists(const std::filesystem::path& path);

}  // namespace kv::testing
