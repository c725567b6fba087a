/*
 * Gathers what a sign-in flow needs, including an HTTP client built on the spot.
 */
#include <kv/signin/context.hpp>

#include <kv/signin/device_lock.hpp>

namespace kv::signin {

SigninContext make_signin_context(std::filesystem::path dir) {
  return SigninContext{vault_identity(), std::move(dir), LOCK_WAIT, signin_http_client()};
}

}  // namespace kv::signin
