// The blocking flows behind mint, share and the forget commands.
#include <kv/signin/flows.hpp>

#include <kv/signin/blank.hpp>
#include <kv/signin/context.hpp>
#include <kv/signin/device_lock.hpp>
#include <kv/signin/error.hpp>
#include <kv/signin/forget.hpp>
#include <kv/signin/log.hpp>
#include <kv/signin/sso_calls.hpp>
#include <kv/signin/vault.hpp>

#include <optional>

namespace kv::signin {
namespace {

// Redeems the ticket and stores the client session's record; the lock is held.
std::expected<void, SigninError> adopt_ticket(SigninContext& context, std::string_view ticket) {
  // The ticket is redeemed before anything is stored, so a refused ticket leaves the vault as it
  // was.
  auto session = post_client_session(context.http, ticket);
  if (!session) return std::unexpected(signin_error_from(session.error()));
  auto record = new_shared_record(session->user_id, session->refresh_token);
  // A record that cannot be built answers the same error as one that cannot be stored.
  if (!record) return std::unexpected(SigninError::no_vault());
  if (!vault_store(context.vault, shared_record_to_json(*record))) return std::unexpected(SigninError::no_vault());
  return {};
}

// Builds the context, takes the lock around `work` and logs "<name>: ...".
template <typename Work>
std::expected<bool, std::string> record_flow(const std::filesystem::path& dir, std::string_view name,
                                             std::string_view argument, std::string_view blank_code,
                                             Work work) {
  // Declared outside the block so that the outcome outlives the context, which is destroyed before
  // the log line is written. Each branch below assigns it; left alone, it would read as success.
  std::expected<void, SigninError> result;
  {
    std::optional<SigninContext> context(make_signin_context(dir));
    // Checked before the lock, so a blank argument neither waits for another holder nor reaches
    // `work`; it answers the caller's own code, such as "bad-token".
    if (is_blank(argument)) {
      result = std::unexpected(SigninError::with_text(std::string(blank_code)));
    } else if (auto lock = acquire_device_lock(context->dir, context->lock_wait); !lock) {
      // Without the lock `work` is not run, so nothing is requested or stored.
      result = std::unexpected(SigninError::busy());
    } else {
      result = work(*context);
      // `work` reports failure through its return value, so this line is reached after a failed
      // call too.
      release_device_lock(*lock);
    }
  }
  if (!result) {
    // The same text goes to the log and to the caller.
    std::string text = result.error().text();
    signin_log(std::string(name) + ": " + text);
    return std::unexpected(std::move(text));
  }
  signin_log(std::string(name) + ": shared record written");
  return true;
}

}  // namespace

std::expected<bool, std::string> signin_mint_task(const std::filesystem::path& dir, const std::string& access) {
  // Both network calls and the store run under one hold of the lock. Capturing by reference is
  // fine because record_flow runs the lambda before it returns.
  return record_flow(dir, "mint", access, "bad-token", [&](SigninContext& context) -> std::expected<void, SigninError> {
    // Sent exactly as the page gave it.
    auto ticket = post_sso_ticket(context.http, access);
    if (!ticket) return std::unexpected(signin_error_from(ticket.error()));
    return adopt_ticket(context, *ticket);
  });
}

std::expected<bool, std::string> signin_adopt_task(const std::filesystem::path& dir, const std::string& ticket) {
  // Starts from a ticket already in hand, so the first request of mint is skipped and the rest is
  // shared.
  return record_flow(dir, "adopt", ticket, "bad-ticket",
                     [&](SigninContext& context) { return adopt_ticket(context, ticket); });
}

std::expected<bool, std::string> signin_forget_task(const std::filesystem::path& dir) {
  std::expected<bool, SigninError> result;
  {
    // Scoped like the context in record_flow: gone before the log line.
    SigninContext context = make_signin_context(dir);
    result = forget_everywhere(context);
  }
  if (!result) {
    std::string text = result.error().text();
    signin_log("forget: " + text);
    return std::unexpected(std::move(text));
  }
  // False is a successful answer here: the flow ran and found no record to remove.
  signin_log(*result ? "forget: record removed" : "forget: no record");
  return *result;
}

}  // namespace kv::signin
