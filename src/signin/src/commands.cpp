// The page's sign-in commands. The state query makes its cheap checks inline
// and reads the secret store on the runtime's pool; the others run as tasks
// whose blocking work goes to that pool. So secret-store reads (which can wait
// for an unlock prompt), lock waits and network calls never hold the main
// thread, nor a task worker: the work goes to the pool and the answer comes
// in a task of its own.
#include <kv/signin/commands.hpp>

#include <kv/fw/runtime.hpp>
#include <kv/platform_settings.hpp>
#include <kv/signin/flows.hpp>
#include <kv/signin/last_signed_out_at.hpp>
#include <kv/signin/log.hpp>
#include <kv/signin/marker.hpp>
#include <kv/signin/signin_dir.hpp>
#include <kv/signin/switch.hpp>
#include <kv/signin/vault.hpp>
#include <kv/signin/web_reset.hpp>
#include <kv/url/url.hpp>

#include <memory>

namespace kv::signin {

using kv::fw::Invoke;
using kv::fw::Json;

namespace {

const std::string NOT_OWN_PAGE = "no";
const std::string WORKER = "worker";

using FlowResult = std::expected<bool, std::string>;
using FlowOutcome = std::expected<FlowResult, kv::fw::JoinError>;

// A flow that ended without a result is "worker".
FlowResult joined(FlowOutcome outcome) {
  if (!outcome) return std::unexpected(WORKER);
  return std::move(*outcome);
}

kv::fw::CommandResult as_answer(const std::expected<bool, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return Json(*result);
}

// Moves the call into a task of the async runtime.
template <typename Body>
void run_as_task(Invoke&& call, Body body) {
  auto owned = std::make_shared<Invoke>(std::move(call));
  kv::fw::spawn([owned, body]() mutable { body(owned); });
}

// Runs the flow on the blocking pool and then, in a new task, answers the
// call through done; no worker waits for the flow meanwhile.
template <typename Flow, typename Done>
void run_flow(std::shared_ptr<Invoke> call, Flow flow, Done done) {
  kv::fw::spawn_blocking_then(std::move(flow), [call = std::move(call), done](FlowOutcome outcome) mutable {
    done(*call, joined(std::move(outcome)));
  });
}

void answer_flow(Invoke& call, FlowResult result) { call.resolve(as_answer(result)); }

// Mint and share: window, then the string argument, then the own-page
// check, the switch and the flow on the pool.
template <typename Flow>
void record_command(const std::shared_ptr<Invoke>& call, OwnPageCheck own_page, const char* key, Flow flow) {
  auto window = call->window();
  if (!window) return call->resolve(std::unexpected(window.error()));
  auto argument = call->string_arg(key);
  if (!argument) return call->resolve(std::unexpected(argument.error()));
  if (!own_page(*call->webview())) return call->resolve(std::unexpected(NOT_OWN_PAGE));
  if (!shared_signin_enabled()) return call->resolve(Json(false));
  run_flow(call, [dir = signin_dir(), argument = std::move(*argument), flow]() { return flow(dir, argument); },
           answer_flow);
}

// Both forget commands: false at once when switched off, else the forget
// flow on the pool.
template <typename Done>
void forget_flow(const std::shared_ptr<Invoke>& call, Done done) {
  if (!shared_signin_enabled()) return done(*call, FlowResult(false));
  run_flow(call, [dir = signin_dir()]() { return signin_forget_task(dir); }, done);
}

}  // namespace

void kolva_signin_state(Invoke&& call, OwnPageCheck own_page) {
  auto window = call.window();
  if (!window) return call.resolve(std::unexpected(window.error()));
  if (!own_page(*call.webview())) return call.resolve(std::unexpected(NOT_OWN_PAGE));
  if (!shared_signin_enabled()) return call.resolve(Json{{"signed_in", false}});
  // A locked keyring makes the read wait for its unlock prompt, for minutes
  // if the user lets it: on the pool, so that the window stays responsive.
  run_flow(
      std::make_shared<Invoke>(std::move(call)),
      []() -> FlowResult {
        // Only the record is read: no sign-in directory or HTTP client is needed.
        auto loaded = load_shared_record(vault_identity());
        return loaded && loaded->has_value();
      },
      // A read that ended without a result reads as signed out, as a
      // secret-store error does.
      [](Invoke& c, FlowResult found) { c.resolve(Json{{"signed_in", found.value_or(false)}}); });
}

void kolva_signin_mint(Invoke&& call, OwnPageCheck own_page) {
  run_as_task(std::move(call), [own_page](const std::shared_ptr<Invoke>& c) {
    record_command(c, own_page, "access", signin_mint_task);
  });
}

void kolva_signin_share(Invoke&& call, OwnPageCheck own_page) {
  run_as_task(std::move(call), [own_page](const std::shared_ptr<Invoke>& c) {
    record_command(c, own_page, "ticket", signin_adopt_task);
  });
}

void kolva_signin_forget(Invoke&& call) {
  run_as_task(std::move(call), [](const std::shared_ptr<Invoke>& c) { forget_flow(c, answer_flow); });
}

void kolva_signin_forget_here(Invoke&& call, OwnPageCheck own_page) {
  run_as_task(std::move(call), [own_page](const std::shared_ptr<Invoke>& c) {
    auto window = c->window();
    if (!window) return c->resolve(std::unexpected(window.error()));
    if (!own_page(*c->webview())) return c->resolve(std::unexpected(NOT_OWN_PAGE));
    forget_flow(c, [](Invoke& call, FlowResult forgotten) {
      if (!forgotten) return call.resolve(std::unexpected(forgotten.error()));
      // Recorded before the watch can see this sign-out's marker as news.
      LAST_SIGNED_OUT_AT.exchange(read_signed_out_at(signin_dir()));
      signin_log("forget: this app clears its cookies now");
      auto webview = call.webview();
      if (auto panel = kv::url::parse(kv::settings::PANEL_ADDRESS))
        (void)clear_then_load(*webview, std::string(panel->href()));
      else
        (void)webview->clear_all_browsing_data();
      call.resolve(Json(*forgotten));
    });
  });
}

}  // namespace kv::signin
