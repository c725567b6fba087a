#pragma once
#include <chrono>
#include <filesystem>

#include <kv/signin/record.hpp>
#include <kv/signin/sso_client.hpp>

namespace kv::signin {

// Everything one sign-in flow works with; built per flow, dropped at its end.
struct SigninContext {
  VaultIdentity vault;
  std::filesystem::path dir;
  std::chrono::milliseconds lock_wait;
  SsoClient http;
};

// vault_identity(), `dir`, LOCK_WAIT and signin_http_client().
SigninContext make_signin_context(std::filesystem::path dir);

}  // namespace kv::signin
