// Seeds and reads the shared sign-in from outside the shell, for its tests.
//   signin_tool store TEXT     put TEXT as the entry's secret
//   signin_tool load           print the secret, or "<none>"; exit 1 on a store error
//   signin_tool delete         remove the entry
//   signin_tool hold DIR MS    take the device lock in DIR, print "held", keep it MS ms
//   signin_tool unlock         unlock the login keyring with the harness's password
#include <kv/signin/device_lock.hpp>
#include <kv/signin/record.hpp>
#include <kv/signin/vault.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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
  if (mode == "hold" && argc == 4) {
    auto guard = kv::signin::acquire_device_lock(argv[2], kv::signin::LOCK_WAIT);
    if (!guard) return 3;
    std::puts("held");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
    return 0;
  }
  if (mode == "unlock" && argc == 2) {
    const std::string err = kv::signin::testing::Keyring().unlock();
    if (!err.empty()) std::fprintf(stderr, "%s\n", err.c_str());
    return err.empty() ? 0 : 1;
  }
  std::fputs("usage: signin_tool store TEXT | load | delete | hold DIR MS | unlock\n", stderr);
  return 2;
}
