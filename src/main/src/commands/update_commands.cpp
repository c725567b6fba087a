#include <kv/shell/commands.hpp>
#include <kv/shell/update/delayed_exit.hpp>
#include <kv/shell/update/update_commands.hpp>

#include <kv/fw/app.hpp>

namespace kv::shell::commands {

using kv::fw::Json;

namespace {
std::shared_ptr<update::UpdateSlot> slot_of(kv::fw::Invoke& call) { return call.app()->state<update::UpdateSlot>(); }
}  // namespace

void update_begin(kv::fw::Invoke& call) {
  auto slot = slot_of(call);
  auto filename = call.string_arg("filename");
  if (!filename) return call.resolve(std::unexpected(filename.error()));
  auto total = call.optional_u64("total");
  if (!total) return call.resolve(std::unexpected(total.error()));
  auto path = update::update_begin(*slot, *filename, total->value_or(0));
  if (!path) return call.resolve(std::unexpected(path.error()));
  call.resolve(Json(*path));
}

void update_chunk(kv::fw::Invoke& call) {
  auto app = call.app();
  auto slot = slot_of(call);
  auto data = call.string_arg("data");
  if (!data) return call.resolve(std::unexpected(data.error()));
  auto received = update::update_chunk(*slot, *data, [&](const update::UpdateProgress& progress) {
    app->emit("kolva://update-progress", progress.to_json());
  });
  if (!received) return call.resolve(std::unexpected(received.error()));
  call.resolve(Json(*received));
}

void update_install(kv::fw::Invoke& call) {
  auto app = *call.app();
  auto slot = slot_of(call);
  update::InstallHooks hooks;
  hooks.exit_soon = [app] {
    // The installer replaces the shell: leave a moment after it started.
    (void)update::run_after(update::INSTALL_EXIT_DELAY, [app] { app.exit(0); });
  };
  auto path = update::update_install(*slot, hooks);
  if (!path) return call.resolve(std::unexpected(path.error()));
  call.resolve(Json(*path));
}

}  // namespace kv::shell::commands
