#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kv::shell::update {

enum class InstallerKind { Exe, Msi, AppImage, Deb };

inline constexpr std::size_t MAX_INSTALLER_NAME = 128;

// The page's file name reduced to a safe base name: last path piece, only [A-Za-z0-9._-],
// no leading or trailing dots. Empty or longer than 128 bytes: "bad installer name".
[[nodiscard]] std::expected<std::string, std::string> clean_installer_name(std::string_view filename);

// The kind by the (case-insensitive) ending, tested as .exe, .msi, .appimage, .deb.
[[nodiscard]] std::optional<InstallerKind> installer_kind(std::string_view name);

}  // namespace kv::shell::update
