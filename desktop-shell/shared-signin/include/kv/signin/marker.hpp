#pragma once
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kv::signin {

inline constexpr std::string_view MARKER_FILE_NAME = "signed-out-at";

// The value of a marker text: trimmed, a signed 64-bit decimal with an
// optional sign; 0 for anything else.
std::int64_t parse_signed_out_at(std::string_view text);

// The directory's "signed-out-at" value; 0 when the file is missing or
// unreadable or no regular file (a FIFO, a directory, a symbolic link),
// or the directory is a symbolic link or not the user's own.
std::int64_t read_signed_out_at(const std::filesystem::path& dir);

// Moves the marker forward: max(now_ms, present + 1) with a wrapping sum,
// written with a line feed. Failures are ignored (the marker stays as it
// was, and nothing is written into a directory that is a symbolic link or
// another user's). Returns the value it meant to write.
std::int64_t advance_signed_out_at(const std::filesystem::path& dir);

}  // namespace kv::signin
