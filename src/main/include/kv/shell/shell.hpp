#pragma once
// The shell's entry point, its set-up step, its command dispatcher, the
// permission policy for camera, microphone and location, and the own-page
// check.
#include <kv/config/embedded_assets.hpp>
#include <kv/fw/app.hpp>

#include <span>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPermissionRequest WebKitPermissionRequest;

namespace kv::shell {

[[noreturn]] void shell_main(int argc, char** argv);

kv::fw::AppContext context_thread_body(kv::config::EmbeddedAssetTable assets);
// The web engine's two rendering switches, set to "1" where the environment
// lacks them; a value already there, even an empty one, is kept.
void set_rendering_switches();

std::expected<void, std::string> setup_app(const kv::fw::AppHandle& app, std::string display_title,
                                           std::string start_address);

// Whether the page at current_url may use camera, microphone or location.
enum class PermissionKind { Geolocation, UserMedia, Other };
bool permission_allowed(const char* current_url, const std::string* policy_host, PermissionKind kind);

bool invoke_handler(kv::fw::Invoke&& call);

// True when the calling web view is window "main" on the panel's own https host.
bool is_own_panel_page(const kv::fw::Webview& webview);

}  // namespace kv::shell
