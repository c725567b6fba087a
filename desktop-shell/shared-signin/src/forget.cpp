#include <kv/signin/forget.hpp>

#include <kv/signin/device_lock.hpp>
#include <kv/signin/marker.hpp>
#include <kv/signin/sso_calls.hpp>
#include <kv/signin/vault.hpp>

namespace kv::signin {

std::expected<bool, SigninError> forget_everywhere(SigninContext& context) {
  auto lock = acquire_device_lock(context.dir, context.lock_wait);
  if (!lock) return std::unexpected(SigninError::busy());

  auto loaded = load_shared_record(context);
  if (!loaded) return std::unexpected(SigninError::no_vault());  // the guard releases the lock

  const bool had_record = loaded->has_value();
  if (had_record) post_auth_logout(context.http, (*loaded)->refresh_token);

  // Deleted also when the stored text was no valid record.
  if (!vault_delete(context.vault)) return std::unexpected(SigninError::no_vault());

  advance_signed_out_at(context.dir);
  release_device_lock(*lock);
  return had_record;
}

}  // namespace kv::signin
