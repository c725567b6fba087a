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
  // The origin this web view's last call came from and what the permission
  // set grants it: a page's calls come from one origin, so the profile is
  // made once per page rather than once per call.
  struct Caller {
    std::string origin;
    acl::CallerProfile profile;  // fits nothing until the first call
  } last_caller;
};

struct AppCore : std::enable_shared_from_this<AppCore> {
  AppContext context;
  CommandHandler handler;
  SetupFn setup;
  std::string invoke_key;
  std::string local_origin;  // "<app scheme>://localhost", made once
  std::string page_interface;  // the global scripts, with the context's names
  std::string channel_bridge;  // the bridge of the channel's own world, with this run's key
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

// The script world of the channel bridge and its message handler; page
// scripts never run in it.
inline constexpr const char* kChannelWorld = "command-channel";
inline constexpr const char* kChannelHandler = "invoke";

// The bridge script of the channel's world, before the run's names and key
// are filled in. Its own unit, so that a test binary can link another.
std::string_view channel_bridge_script();

// The command channel: the invoke scheme and the fallback message handler.
void install_command_channel(AppCore& app);
// The page interface, the channel bridge and the fallback handler of one
// window's pages.
void install_page_channel(AppCore& app, WebKitUserContentManager* manager, std::weak_ptr<WindowCore> caller);
// Local pages of the asset table.
void install_app_scheme(AppCore& app);
// The origin of the application's local pages.
const std::string& local_origin(const AppCore& app);
// Whether the address is a page of the local origin ("<origin>/...").
bool on_local_origin(const AppCore& app, std::string_view address);

// Arguments as they arrived: JSON text, or raw bytes.
using RawArgs = std::variant<std::string, std::vector<std::uint8_t>>;

// Runs the checked call: permission check, then reading the arguments, then
// routing to the application's handler or a group.
void dispatch_call(AppCore& app, const std::shared_ptr<WindowCore>& caller, std::string command,
                   RawArgs args, std::string origin, Resolver resolver);

std::shared_ptr<WindowCore> window_of(WebKitWebView* view);

// Runs the script at document start in the top frame of every page, in the
// page's own world or in the named one.
void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source, const char* world = nullptr);

}  // namespace kv::fw
