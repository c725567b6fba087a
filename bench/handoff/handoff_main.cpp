// The start-up hand-off against its own floor, in one process and one run:
//   ours   start_handoff(): the device lock, the stored record, the refresh
//          call, the rotated record stored, the ticket call.
//   floor  what the hand-off cannot do without: one secret-store read and
//          the two calls, each with a fresh client as the hand-off has.
// The runs alternate which goes first. Each run prints one line,
//   "<ours|floor> <microseconds>", and a failed run ends the process with
// status 1 and the reason on standard error.
//
// usage: kv_handoff_bench RUNS START_ADDRESS
#include <kv/signin/context.hpp>
#include <kv/signin/handoff.hpp>
#include <kv/signin/signin_dir.hpp>
#include <kv/signin/sso_calls.hpp>
#include <kv/signin/vault.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool floor_once() {
  kv::signin::SigninContext context = kv::signin::make_signin_context(kv::signin::signin_dir());
  auto record = kv::signin::load_shared_record(context);
  if (!record || !*record) {
    std::fprintf(stderr, "floor: no stored record (%s)\n", record ? "none" : record.error().c_str());
    return false;
  }
  auto refreshed = kv::signin::post_auth_refresh(context.http, (*record)->refresh_token);
  if (!refreshed) {
    std::fprintf(stderr, "floor: refresh failed (%s)\n",
                 std::string(kv::signin::sso_error_text(refreshed.error())).c_str());
    return false;
  }
  auto ticket = kv::signin::post_sso_ticket(context.http, refreshed->token);
  if (!ticket) {
    std::fprintf(stderr, "floor: ticket failed (%s)\n",
                 std::string(kv::signin::sso_error_text(ticket.error())).c_str());
    return false;
  }
  return true;
}

bool ours_once(const std::string& start) {
  if (!kv::signin::start_handoff(start)) {
    std::fprintf(stderr, "ours: the hand-off fell back to the start address\n");
    return false;
  }
  return true;
}

template <typename F>
bool timed(const char* name, F&& run) {
  const auto t0 = std::chrono::steady_clock::now();
  if (!run()) return false;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);
  std::printf("%s %lld\n", name, static_cast<long long>(us.count()));
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: kv_handoff_bench RUNS START_ADDRESS\n", stderr);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const std::string start = argv[2];
  for (int i = 0; i < runs; ++i) {
    const auto ours = [&] { return ours_once(start); };
    const bool ok = i % 2 == 0 ? timed("ours", ours) && timed("floor", floor_once)
                               : timed("floor", floor_once) && timed("ours", ours);
    if (!ok) return 1;
  }
  return 0;
}
