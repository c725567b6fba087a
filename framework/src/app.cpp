// The application object: GTK start, the main loop, the window registry,
// managed state and events.
#include "app_core.hpp"

#include <kv/base/hex_digit.hpp>
#include <kv/fw/main_queue.hpp>

#include <sys/random.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace kv::fw {
namespace {

std::string random_key() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    auto n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  return kv::base::hex_lower(bytes);
}

struct Fill {
  std::string_view marker;
  std::string_view value;
};

std::string filled(std::string_view script, std::initializer_list<Fill> fills) {
  std::string out(script);
  for (const auto& [marker, value] : fills)
    for (auto pos = out.find(marker); pos != std::string::npos; pos = out.find(marker, pos + value.size()))
      out.replace(pos, marker.size(), value);
  return out;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The names go into script text and addresses as they are, so only plain
// identifiers and scheme names are taken.
bool valid_global(std::string_view name) {
  if (name.empty() || ascii_digit(name.front())) return false;
  for (char c : name)
    if (!ascii_letter(c) && !ascii_digit(c) && c != '_' && c != '$') return false;
  return true;
}
bool valid_scheme(std::string_view name) {
  if (name.empty() || !ascii_letter(name.front())) return false;
  for (char c : name)
    if (!(c >= 'a' && c <= 'z') && !ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

void set_default_icon(const RgbaIcon& icon) {
  auto* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                          static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr,
                                          nullptr);
  if (!pixbuf) return;
  gtk_window_set_default_icon(pixbuf);
  g_object_unref(pixbuf);
}

void deliver_event(AppCore& app, const std::string* only_label, const std::string& event, const Json& payload) {
  std::vector<std::shared_ptr<WindowCore>> targets;
  {
    std::lock_guard lock(app.windows_mutex);
    for (auto& [label, core] : app.windows)
      if (!only_label || label == *only_label) targets.push_back(core);
  }
  for (auto& core : targets) {
    if (!core->webview) continue;
    auto [first, last] = core->page_listeners.equal_range(event);
    for (auto it = first; it != last; ++it) {
      Json message = {{"event", event}, {"id", it->second}, {"payload", payload}};
      const std::string& global = app.context.names.interface_global;
      std::string script = "window." + global + "&&window." + global + ".__deliver(" + std::to_string(it->second) +
                           "," + message.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
      webkit_web_view_evaluate_javascript(core->webview, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
    }
  }
}

}  // namespace

CommandGroup* AppCore::group(std::string_view name) const {
  for (auto& g : groups)
    if (g->name() == name) return g.get();
  return nullptr;
}

void AppCore::remove_window(const std::string& label) {
  bool last = false;
  {
    std::lock_guard lock(windows_mutex);
    windows.erase(label);
    last = windows.empty();
  }
  // Closing the last window ends the application.
  if (last && loop_running) gtk_main_quit();
}

// --- AppHandle ---

const AppContext& AppHandle::context() const { return core_->context; }

bool AppHandle::request_exit(int code) const {
  core_->exit_code = code;
  return post_to_main([] { gtk_main_quit(); });
}

void AppHandle::exit(int code) const {
  if (request_exit(code)) return;
  cleanup();
  _exit(code);
}

void AppHandle::cleanup() const {
  std::fflush(stdout);
  std::fflush(stderr);
}

std::shared_ptr<Window> AppHandle::get_window(std::string_view label) const {
  std::lock_guard lock(core_->windows_mutex);
  auto it = core_->windows.find(label);
  if (it == core_->windows.end() || !it->second->alive) return nullptr;
  return std::make_shared<Window>(it->second);
}

std::vector<std::shared_ptr<Window>> AppHandle::windows() const {
  std::lock_guard lock(core_->windows_mutex);
  std::vector<std::shared_ptr<Window>> out;
  for (auto& [label, core] : core_->windows)
    if (core->alive) out.push_back(std::make_shared<Window>(core));
  return out;
}

std::expected<std::shared_ptr<Window>, std::string> AppHandle::build_window(WindowDesc desc) const {
  auto core = core_;
  auto built = call_on_main([core, desc = std::move(desc)]() mutable { return build_window_on_main(core, std::move(desc)); });
  if (!built) return std::unexpected(std::string("the event loop has ended"));
  return std::move(*built);
}

void AppHandle::emit(std::string_view event, const Json& payload) const {
  std::vector<EventListener> natives;
  {
    std::lock_guard lock(core_->listeners_mutex);
    auto [first, last] = core_->native_listeners.equal_range(event);
    for (auto it = first; it != last; ++it) natives.push_back(it->second);
  }
  for (auto& l : natives) l(event, payload);
  auto core = core_;
  run_on_main([core, event = std::string(event), payload] { deliver_event(*core, nullptr, event, payload); });
}

void AppHandle::emit_to(std::string_view label, std::string_view event, const Json& payload) const {
  auto core = core_;
  run_on_main([core, label = std::string(label), event = std::string(event), payload] {
    deliver_event(*core, &label, event, payload);
  });
}

void AppHandle::listen(std::string event, EventListener listener) const {
  std::lock_guard lock(core_->listeners_mutex);
  core_->native_listeners.emplace(std::move(event), std::move(listener));
}

void AppHandle::put_state(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->state_mutex);
  core_->state.try_emplace(type, std::move(value));
}

std::shared_ptr<void> AppHandle::get_state(std::type_index type) const {
  std::lock_guard lock(core_->state_mutex);
  auto it = core_->state.find(type);
  return it == core_->state.end() ? nullptr : it->second;
}

// --- App ---

std::expected<App, std::string> App::build(AppContext context, CommandHandler handler, SetupFn setup) {
  const auto& names = context.names;
  if (!valid_global(names.interface_global) || !valid_scheme(names.ipc_scheme) || !valid_scheme(names.app_scheme) ||
      names.ipc_scheme == names.app_scheme)
    return std::unexpected(std::string("invalid channel names in the application context"));
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("failed to initialise GTK"));
  main_queue_open();
  auto core = std::make_shared<AppCore>();
  core->context = std::move(context);
  core->handler = std::move(handler);
  core->setup = std::move(setup);
  core->invoke_key = random_key();
  core->local_origin = core->context.names.app_scheme + "://localhost";
  const auto& context_names = core->context.names;
  if (core->context.global_scripts)
    for (auto script : *core->context.global_scripts)
      core->page_interface += filled(script, {{"@INTERFACE_GLOBAL@", context_names.interface_global}});
  core->channel_bridge = filled(channel_bridge_script(), {{"@INVOKE_KEY@", core->invoke_key},
                                                        {"@INTERFACE_GLOBAL@", context_names.interface_global},
                                                        {"@IPC_SCHEME@", context_names.ipc_scheme},
                                                        {"@HANDLER_NAME@", kChannelHandler}});
  core->web_context = GObjectPtr<WebKitWebContext>::ref(webkit_web_context_get_default());
  install_app_scheme(*core);
  install_command_channel(*core);
  if (core->context.default_window_icon) set_default_icon(*core->context.default_window_icon);
  core->groups = builtin_groups();
  return App(std::move(core));
}

void App::run() {
  auto* core = core_.get();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& app = *static_cast<AppCore*>(data);
        auto setup = std::move(app.setup);
        app.setup = nullptr;
        if (setup) {
          auto done = setup(AppHandle(app.shared_from_this()));
          if (!done) {
            std::fprintf(stderr, "Failed to setup app: %s\n", done.error().c_str());
            std::abort();
          }
        }
        return G_SOURCE_REMOVE;
      },
      core, nullptr);
  core->loop_running = true;
  gtk_main();
  core->loop_running = false;
  main_queue_close();
  handle().cleanup();
  _exit(core->exit_code);
}

}  // namespace kv::fw
