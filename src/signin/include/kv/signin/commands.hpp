#pragma once
// The five page commands of the shared sign-in.
#include <kv/fw/invoke.hpp>
#include <kv/fw/window.hpp>

#include <expected>
#include <string>

namespace kv::signin {

// Whether the calling web view is the shell's own panel page.
using OwnPageCheck = bool (*)(const kv::fw::Webview&);

// {"signed_in": bool}. The window, own-page and switch checks answer at
// once; the secret-store read runs on the blocking pool and the answer
// comes from a task, so the calling (main) thread never waits for the store.
void kolva_signin_state(kv::fw::Invoke&& call, OwnPageCheck own_page);
// Each moves the call into a task of the async runtime and returns at once;
// the task reads the arguments and hands the flow to the blocking pool, and
// the answer ("worker" when the flow ended without a result) comes in a
// later task.
void kolva_signin_mint(kv::fw::Invoke&& call, OwnPageCheck own_page);
void kolva_signin_share(kv::fw::Invoke&& call, OwnPageCheck own_page);
void kolva_signin_forget(kv::fw::Invoke&& call);
void kolva_signin_forget_here(kv::fw::Invoke&& call, OwnPageCheck own_page);

}  // namespace kv::signin
