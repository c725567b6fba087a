#pragma once
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <kv/signin/context.hpp>
#include <kv/signin/record.hpp>

namespace kv::signin {

// How long the secret store may take. A call that waits on nobody but the
// Secret Service ends after `call`, so a service that never answers cannot
// hang a flow; an unlock prompt on screen waits for the user for up to
// `prompt`. The device lock stays fresh meanwhile (its holder touches it).
struct SecretStoreLimits {
  // The reply limit that a D-Bus client gets by default: a slow but working
  // service is not cut off sooner than for any other program on the desktop.
  std::chrono::milliseconds call{25000};
  // Time to read the prompt, find the password and type it; a prompt left
  // longer than this belongs to someone who has walked away.
  std::chrono::milliseconds prompt{300000};
};

// The raw secret of the entry: its text, nothing when there is no entry,
// or the store's error text.
std::expected<std::optional<std::string>, std::string> vault_load_text(
    const VaultIdentity& identity,
    const SecretStoreLimits& limits = {});

// A valid record; nothing for no entry or a text that is no valid record;
// or the secret store's error text, also for a locked entry whose unlock
// was dismissed or could not be shown.
std::expected<std::optional<SharedRecord>, std::string> load_shared_record(
    const VaultIdentity& identity,
    const SecretStoreLimits& limits = {});
std::expected<std::optional<SharedRecord>, std::string> load_shared_record(
    const SigninContext& context);

// Creates the entry or replaces its secret. The entry is every item that
// matches service, username and target, whichever shell filed it: the
// newest keeps its attributes and takes the secret, any others are deleted,
// so afterwards exactly one item matches. A locked item is unlocked first.
std::expected<void, std::string> vault_store(
    const VaultIdentity& identity, std::string_view record_text,
    const SecretStoreLimits& limits = {});

// Deletes every item of the entry; no entry counts as success, an item
// that stays (locked, or refused by the store) is an error.
std::expected<void, std::string> vault_delete(
    const VaultIdentity& identity,
    const SecretStoreLimits& limits = {});

}  // namespace kv::signin
