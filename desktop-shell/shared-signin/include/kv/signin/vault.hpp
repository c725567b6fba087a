#pragma once
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <kv/signin/context.hpp>
#include <kv/signin/record.hpp>

namespace kv::signin {

// No secret-store call waits longer than this, so a store that wants an
// unlock prompt nobody answers turns into an error instead of a hang.
inline constexpr std::chrono::milliseconds SECRET_STORE_DEADLINE{15000};

// The raw secret of the entry: its text, nothing when there is no entry,
// or the store's error text.
std::expected<std::optional<std::string>, std::string> vault_load_text(
    const VaultIdentity& identity,
    std::chrono::milliseconds deadline = SECRET_STORE_DEADLINE);

// A valid record; nothing for no entry or a text that is no valid record;
// or the secret store's error text.
std::expected<std::optional<SharedRecord>, std::string> load_shared_record(
    const VaultIdentity& identity,
    std::chrono::milliseconds deadline = SECRET_STORE_DEADLINE);
std::expected<std::optional<SharedRecord>, std::string> load_shared_record(
    const SigninContext& context);

// Creates the entry or replaces its secret.
std::expected<void, std::string> vault_store(
    const VaultIdentity& identity, std::string_view record_text,
    std::chrono::milliseconds deadline = SECRET_STORE_DEADLINE);

// Deletes the entry; no entry counts as success.
std::expected<void, std::string> vault_delete(
    const VaultIdentity& identity,
    std::chrono::milliseconds deadline = SECRET_STORE_DEADLINE);

}  // namespace kv::signin
