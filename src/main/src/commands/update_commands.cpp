/*
 * Carries an update through three page commands: begin names the file, chunk delivers data, and
 * install starts the installer. They share one UpdateSlot held in the application's state, so
 * progress made by one call is there for the next. Errors from arguments or from the update
 * functions go back as the command's answer.
 */
#include <kv/shell/commands.hpp>
#include <kv/shell/update/publisher_key.hpp>
#include <kv/shell/update/update_commands.hpp>

#include <kv/fw/app.hpp>

#include <glib.h>

namespace kv::shell::commands {

using kv::fw::Json;

namespace {

// setup_app stores the slot before it builds the window, so it is in place by the time a page can
// call.
std::shared_ptr<update::UpdateSlot> slot_of(kv::fw::Invoke& call) { return call.app()->state<update::UpdateSlot>(); }

gboolean exit_now(gpointer app) {
  static_cast<const kv::fw::AppHandle*>(app)->exit(0);
  // Removing the source makes the timer fire once only.
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source is destroyed, whether it fired or was cancelled, so the heap
// copy of the handle is freed in both cases.
void drop_app(gpointer app) { delete static_cast<const kv::fw::AppHandle*>(app); }

// The installer replaces the shell: the exit comes a moment after it started, from a
// timer of the main loop, so that arming it either works or says why not.
std::expected<update::CancelExit, std::string> schedule_exit(const kv::fw::AppHandle& app) {
  GSource* source = g_timeout_source_new(static_cast<guint>(update::INSTALL_EXIT_DELAY.count()));
  if (source == nullptr) return std::unexpected("no timer available");
  g_source_set_callback(source, exit_now, new kv::fw::AppHandle(app), drop_app);
  const guint id = g_source_attach(source, nullptr);
  // The main context took its own reference when the source was attached; this drops the
  // creator's, leaving the context as owner.
  g_source_unref(source);
  if (id == 0) return std::unexpected("the main loop took no timer");
  // Cancelling needs only the id: removing the source also runs drop_app. The id names this timer
  // only until it has fired.
  return [id] { g_source_remove(id); };
}

}  // namespace

void update_begin(kv::fw::Invoke& call) {
  auto slot = slot_of(call);
  auto filename = call.string_arg("filename");
  if (!filename) return call.resolve(std::unexpected(filename.error()));
  auto total = call.optional_u64("total");
  if (!total) return call.resolve(std::unexpected(total.error()));
  // A total left out by the page is passed on as 0.
  auto path = update::update_begin(*slot, *filename, total->value_or(0));
  if (!path) return call.resolve(std::unexpected(path.error()));
  call.resolve(Json(*path));
}

void update_chunk(kv::fw::Invoke& call) {
  auto app = call.app();
  auto slot = slot_of(call);
  auto data = call.take_string_arg("data");  // a whole chunk: moved, not copied
  if (!data) return call.resolve(std::unexpected(data.error()));
  auto received = update::update_chunk(*slot, std::move(*data), [&](const update::UpdateProgress& progress) {
    // Progress travels as an event, apart from the command's own answer, which carries the value
    // update_chunk returns.
    app->emit("kolva://update-progress", progress.to_json());
  });
  if (!received) return call.resolve(std::unexpected(received.error()));
  call.resolve(Json(*received));
}

void update_install(kv::fw::Invoke& call) {
  auto app = *call.app();
  auto slot = slot_of(call);
  const auto& config = app.context().config;
  update::InstallHooks hooks;
  // Only this product's installers, and none older than the running shell.
  hooks.policy = update::InstallerPolicy{update::release_publisher_key(), config.identifier, config.version};
  // The hook holds its own copy of the handle, and schedule_exit makes another for the timer,
  // which fires after this function has returned.
  hooks.schedule_exit = [app] { return schedule_exit(app); };
  auto path = update::update_install(*slot, hooks);
  if (!path) return call.resolve(std::unexpected(path.error()));
  call.resolve(Json(*path));
}

}  // namespace kv::shell::commands
