// The start-up hand-off: the stored shared record becomes a one-time ticket
// that signs window "main" in on its first page.
#include <kv/signin/handoff.hpp>

#include <kv/signin/context.hpp>
#include <kv/signin/device_lock.hpp>
#include <kv/signin/handoff_url.hpp>
#include <kv/signin/last_signed_out_at.hpp>
#include <kv/signin/log.hpp>
#include <kv/signin/marker.hpp>
#include <kv/signin/signin_dir.hpp>
#include <kv/signin/sso_calls.hpp>
#include <kv/signin/vault.hpp>

#include <expected>

namespace kv::signin {
namespace {

// Runs under the device lock; the caller releases it.
std::expected<std::string, HandoffReason> handoff_under_lock(SigninContext& context,
                                                             std::string_view start_address) {
  // Two layers are checked: an error from the load gives NoVault, and a load that worked but found
  // no record gives NoRecord.
  auto loaded = load_shared_record(context);
  if (!loaded) return std::unexpected(HandoffReason::NoVault);
  if (!*loaded) return std::unexpected(HandoffReason::NoRecord);
  const SharedRecord& stored = **loaded;

  auto refreshed = post_auth_refresh(context.http, stored.refresh_token);
  if (!refreshed) {
    // Only a rejected refresh token costs the stored record. Any other failure leaves it in place,
    // so a later start can try it again.
    if (refreshed.error() == SsoError::Rejected) {
      (void)vault_delete(context.vault);
      return std::unexpected(HandoffReason::Refused);
    }
    return std::unexpected(HandoffReason::Offline);
  }

  // The new refresh token goes into the vault before the ticket is asked for, so a failure in that
  // next call leaves the rotated record stored and not the one already used.
  auto rotated = new_shared_record(stored.user_id, refreshed->refresh_token);
  if (!rotated) return std::unexpected(HandoffReason::NoVault);
  if (!vault_store(context.vault, shared_record_to_json(*rotated))) return std::unexpected(HandoffReason::NoVault);

  auto ticket = post_sso_ticket(context.http, refreshed->token);
  if (!ticket) {
    // A refusal here deletes the record written just above; other errors keep it, new token
    // included.
    if (ticket.error() == SsoError::Rejected) {
      (void)vault_delete(context.vault);
      return std::unexpected(HandoffReason::Refused);
    }
    return std::unexpected(HandoffReason::Offline);
  }
  return session_handoff_url(*ticket, path_of_url(start_address));
}

// Wraps handoff_under_lock, which reports its failures as return values, so the one release below
// serves every outcome it returns.
std::expected<std::string, HandoffReason> run_handoff(std::string_view start_address) {
  SigninContext context = make_signin_context(signin_dir());
  // Adopted before the lock and whatever the outcome, so that the watch acts
  // only on sign-outs newer than this start.
  LAST_SIGNED_OUT_AT.exchange(read_signed_out_at(context.dir));

  auto lock = acquire_device_lock(context.dir, context.lock_wait);
  if (!lock) return std::unexpected(HandoffReason::Busy);
  auto result = handoff_under_lock(context, start_address);
  release_device_lock(*lock);
  return result;
}

}  // namespace

std::string_view handoff_reason_text(HandoffReason reason) {
  switch (reason) {
    case HandoffReason::NoRecord: return "no-record";
    case HandoffReason::Refused: return "refused";
    case HandoffReason::Offline: return "offline";
    case HandoffReason::Busy: return "busy";
    case HandoffReason::NoVault: return "no-vault";
  }
  // Reached only by a value that is none of the enumerators above. Leaving out a default case lets
  // compilers warn when a new one is not handled.
  return "offline";
}

// Every failure becomes nullopt for the caller and its reason goes to the log alone; on success
// the log line leaves out the returned address.
std::optional<std::string> start_handoff(std::string_view start_address) {
  auto result = run_handoff(start_address);
  if (!result) {
    signin_log("start: own sign-in (" + std::string(handoff_reason_text(result.error())) + ")");
    return std::nullopt;
  }
  signin_log("start: shared session \u2192 ticket hand-off");
  return std::move(*result);
}

void log_start_off() { signin_log("start: off"); }

}  // namespace kv::signin
