#pragma once
// Internal state of the running application and of each window. Only the
// framework's own sources see these.
#include <kv/fw/app.hpp>

#include "command_group.hpp"
#include <kv/fw/gobject_ptr.hpp>

#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kv::fw {

struct WindowCore {
  std::string label;
  std::weak_ptr<AppCore> app;
  std::atomic<bool> alive{true};
  // Main thread only.
  GtkWindow* window = nullptr;
  WebKitWebView* webview = nullptr;
  std::vector<WindowListener> listeners;
  int last_x = 0, last_y = 0, last_w = 0, last_h = 0;
  // Event name -> handler ids of the pages of this web view.
  std::multimap<std::string, std::uint64_t, std::less<>> page_listeners;
};

struct AppCore : std::enable_shared_from_this<AppCore> {
  AppContext context;
  CommandHandler handler;
  SetupFn setup;
  std::string invoke_key;
  std::string page_interface;  // the global scripts with this run's key
  std::vector<std::unique_ptr<CommandGroup>> groups;
  GObjectPtr<WebKitWebContext> web_context;

  mutable std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<WindowCore>, std::less<>> windows;

  mutable std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state;

  mutable std::mutex listeners_mutex;
  std::multimap<std::string, AppHandle::EventListener, std::less<>> native_listeners;
  std::atomic<std::uint64_t> next_event_id{1};

  std::atomic<bool> loop_running{false};
  std::atomic<int> exit_code{0};

  CommandGroup* group(std::string_view name) const;
  void remove_window(const std::string& label);
};

// Builds the native window and web view; main thread only.
std::expected<std::shared_ptr<Window>, std::string> build_window_on_main(
    const std::shared_ptr<AppCore>& app, WindowDesc desc);

// The command channel: the invoke scheme and the fallback message handler.
void install_command_channel(AppCore& app);
void connect_message_handler(AppCore& app, WebKitUserContentManager* manager, std::weak_ptr<WindowCore> caller);
// Local pages of the asset table.
void install_app_scheme(AppCore& app);
inline constexpr std::string_view kAppScheme = "kvapp";
inline constexpr std::string_view kIpcScheme = "kvipc";

// Runs the checked call: permission check, then routing to the shell or a group.
void dispatch_call(AppCore& app, const std::shared_ptr<WindowCore>& caller, std::string command,
                   Payload payload, std::string origin, Resolver resolver);

std::shared_ptr<WindowCore> window_of(WebKitWebView* view);

}  // namespace kv::fw
