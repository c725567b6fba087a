// Seeds and reads the shared sign-in from outside the shell, for its tests.
//   signin_tool store TEXT     put TEXT as the entry's secret
//   signin_tool load           print the secret, or "<none>"; exit 1 on a store error
//   signin_tool delete         remove the entry
//   signin_tool unlock         unlock the login keyring with the harness's password
#include <kv/signin/record.hpp>
#include <kv/signin/vault.hpp>

#include <cstdio>
#include <string>

#include "support/keyring.hpp"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const auto id = kv::signin::vault_identity();
  if (mode == "store" && argc == 3) {
    auto done = kv::signin::vault_store(id, argv[2]);
    if (!done) std::fprintf(stderr, "%s\n", done.error().c_str());
    return done ? 0 : 1;
  }
  if (mode == "load" && argc == 2) {
    auto text = kv::signin::vault_load_text(id);
    if (!text) {
      std::fprintf(stderr, "%s\n", text.error().c_str());
      return 1;
    }
    std::printf("%s\n", *text ? (*text)->c_str() : "<none>");
    return 0;
  }
  if (mode == "delete" && argc == 2) return kv::signin::vault_delete(id) ? 0 : 1;
  if (mode == "unlock" && argc == 2) {
    const std::string err = kv::signin::testing::Keyring().unlock();
    if (!err.empty()) std::fprintf(stderr, "%s\n", err.c_str());
    return err.empty() ? 0 : 1;
  }
  std::fputs("usage: signin_tool store TEXT | load | delete | unlock\n", stderr);
  return 2;
}
