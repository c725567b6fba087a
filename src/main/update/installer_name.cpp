/*
 * Turns a file name from outside into a plain base name and tells an installer's kind from its
 * ending. Cleaning drops characters it does not allow instead of refusing the name, so different
 * inputs can give the same result.
 */
#include "kv/shell/update/installer_name.hpp"

#include <array>
#include <utility>

namespace kv::shell::update {
namespace {

bool allowed_in_name(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// The suffix must already be lower-case, as only the text's letters are folded.
bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view lower_suffix) {
    // Without this the subtraction below would wrap around and substr would throw.
    if (text.size() < lower_suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - lower_suffix.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_suffix[i]) return false;
    }
    return true;
}

}  // namespace

std::expected<std::string, std::string> clean_installer_name(std::string_view filename) {
    // Both separators count on every platform: "C:\tmp/a b.exe" leaves "a b.exe", which the filter
    // makes "ab.exe".
    const std::size_t cut = filename.find_last_of("/\\");
    const std::string_view last = cut == std::string_view::npos ? filename : filename.substr(cut + 1);

    std::string name;
    name.reserve(last.size());
    for (const char c : last) {
        if (allowed_in_name(c)) name.push_back(c);
    }
    const std::size_t first = name.find_first_not_of('.');
    // Nothing but dots, or nothing at all, was left.
    if (first == std::string::npos) {
        name.clear();
    } else {
        // For "..a.exe." first is 2 and the last other character is at 6, so 5 characters stay:
        // "a.exe".
        name = name.substr(first, name.find_last_not_of('.') - first + 1);
    }
    // The length is measured after cleaning, so a long path with a short last piece passes.
    if (name.empty() || name.size() > MAX_INSTALLER_NAME) return std::unexpected("bad installer name");
    return name;
}

std::optional<InstallerKind> installer_kind(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, InstallerKind>, 4> kinds{{
        {".exe", InstallerKind::Exe},
        {".msi", InstallerKind::Msi},
        {".appimage", InstallerKind::AppImage},
        {".deb", InstallerKind::Deb},
    }};
    for (const auto& [suffix, kind] : kinds) {
        if (ends_with_ignoring_ascii_case(name, suffix)) return kind;
    }
    return std::nullopt;
}

}  // namespace kv::shell::update
