#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "kv/shell/update/publisher_key.hpp"
#include "kv/shell/update/update_progress.hpp"
#include "kv/shell/update/update_slot.hpp"

namespace kv::shell::update {

// What the install command needs from the application.
struct InstallHooks {
    // Called once right after the installer started; arms the application's exit
    // (code 0, about 900 ms later; see run_after and INSTALL_EXIT_DELAY).
    std::function<void()> exit_soon;
    // The key the installer must be signed with; the built-in release key by default.
    PublisherKey publisher_key = release_publisher_key();
};

// kolva_update_begin: creates the empty file for a new download, replaces the slot's record,
// and answers the file's path as text.
[[nodiscard]] std::expected<std::string, std::string> update_begin(UpdateSlot& slot,
                                                                   std::string_view filename,
                                                                   std::uint64_t total);

// kolva_update_chunk: decodes one base64 chunk, appends it to the file and answers the bytes
// received so far; `emit` gets the progress after the slot's lock is released.
[[nodiscard]] std::expected<std::uint64_t, std::string> update_chunk(
    UpdateSlot& slot, std::string_view data, const std::function<void(const UpdateProgress&)>& emit);

// kolva_update_install: checks the length and the signature, cuts the signature off, starts
// the installer, calls hooks.exit_soon and answers the file's path as text.
[[nodiscard]] std::expected<std::string, std::string> update_install(UpdateSlot& slot,
                                                                     const InstallHooks& hooks);

}  // namespace kv::shell::update
