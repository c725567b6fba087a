#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "kv/shell/update/installer_signature.hpp"
#include "kv/shell/update/update_progress.hpp"
#include "kv/shell/update/update_slot.hpp"

namespace kv::shell::update {

inline constexpr std::chrono::milliseconds INSTALL_EXIT_DELAY{900};

// Calls off an exit that was armed.
using CancelExit = std::function<void()>;

// What the install command needs from the application.
struct InstallHooks {
    // The publisher key, this product's identifier and the running version.
    InstallerPolicy policy;
    // Arms the application's exit (code 0, INSTALL_EXIT_DELAY later); called once right
    // before the installer starts. Answers how to call the exit off again, for a start
    // that then fails, or why it cannot be armed: then nothing starts.
    std::function<std::expected<CancelExit, std::string>()> schedule_exit;
};

// kolva_update_begin: creates the empty file for a new download, replaces the slot's record,
// and answers the file's path as text.
[[nodiscard]] std::expected<std::string, std::string> update_begin(UpdateSlot& slot,
                                                                   std::string_view filename,
                                                                   std::uint64_t total);

// kolva_update_chunk: decodes one base64 chunk, appends it to the file and answers the bytes
// received so far; `emit` gets the progress after the slot's lock is released. The chunk's
// text is taken, not copied: it is decoded where it lies.
[[nodiscard]] std::expected<std::uint64_t, std::string> update_chunk(
    UpdateSlot& slot, std::string data, const std::function<void(const UpdateProgress&)>& emit);

// kolva_update_install: checks the length, makes the file read-only, checks its signed
// trailer against the policy (every time), cuts the trailer off, arms the exit and starts
// the installer from the checked file; answers the file's path as text.
[[nodiscard]] std::expected<std::string, std::string> update_install(UpdateSlot& slot,
                                                                     const InstallHooks& hooks);

}  // namespace kv::shell::update
