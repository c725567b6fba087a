// The set-up step: runs once when the main loop is ready and opens window
// "main" on the panel.
#include <kv/platform_settings.hpp>
#include <kv/shell/shell.hpp>
#include <kv/shell/startup_rules.hpp>
#include <kv/shell/update/update_slot.hpp>
#include <kv/signin/handoff.hpp>
#include <kv/signin/switch.hpp>
#include <kv/signin/watch.hpp>
#include <kv/url/url.hpp>

#include <BRIDGE_SCRIPT.hpp>

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace kv::shell {

// Defined with the permission policy; shell.hpp does not declare it, so the signature here must be
// kept in step by hand.
void connect_permission_policy(WebKitWebView* view, std::optional<std::string> policy_host);

namespace {

bool begins_with_http(std::string_view address) { return address.size() >= 4 && address.substr(0, 4) == "http"; }

void enable_webrtc_media(WebKitWebView* view) {
  auto* settings = webkit_web_view_get_settings(view);
  if (!settings) return;
  webkit_settings_set_enable_webrtc(settings, TRUE);
  webkit_settings_set_enable_media_stream(settings, TRUE);
}

// No host means connect_permission_policy gets none, and permission_allowed then refuses every
// request.
std::optional<std::string> policy_host_of(std::string_view start_address) {
  if (!begins_with_http(start_address)) return std::nullopt;
  auto url = kv::url::parse(start_address);
  if (!url || !url->has_host()) return std::nullopt;
  return std::string(url->host());
}

}  // namespace

std::expected<void, std::string> setup_app(const kv::fw::AppHandle& app, std::string display_title,
                                           std::string start_address) {
  // The update commands fetch this slot from the application's state, so it must be stored before
  // a page can call them.
  app.manage(std::make_shared<update::UpdateSlot>());

  // The hand-off runs before any window exists and blocks this thread. Its
  // address is only the first page loaded: the page script, the permission
  // policy and the sign-out watch keep the start address.
  std::string load_address;
  if (kv::signin::shared_signin_enabled()) {
    // When the hand-off yields no address, the window loads the start address itself.
    load_address = kv::signin::start_handoff(start_address).value_or(start_address);
  } else {
    kv::signin::log_start_off();
    load_address = start_address;
  }

  kv::fw::WindowDesc main;
  main.label = "main";
  if (begins_with_http(load_address)) {
    auto parsed = kv::url::parse(load_address);
    // An http address that does not parse ends the process, whereas a failed window build further
    // down is returned to the caller as an error.
    if (!parsed) {
      std::fprintf(stderr, "invalid start address: %s\n", load_address.c_str());
      std::abort();
    }
    main.target_kind = kv::fw::WindowDesc::Target::External;
    main.address = std::string(parsed->href());
  } else {
    // Any address without the http prefix is not loaded at all; the window shows the bundled
    // index.html instead.
    main.target_kind = kv::fw::WindowDesc::Target::AppPage;
    main.address = "index.html";
  }
  // The language may be empty, but its pointer is still passed on, so init_script then writes
  // window.__KV_BOOT_LANG="" instead of leaving the line out.
  std::string lang = boot_language(process_environment());
  main.title = std::move(display_title);
  main.inner_size = {1280, 800};
  main.min_inner_size = kv::fw::Size{480, 360};
  main.maximized = true;
  main.visible = true;
  main.drag_drop_handler = false;
  main.init_scripts = {init_script(start_address, &lang, kv::scripts::BRIDGE_SCRIPT)};

  // The description is moved away here, so every field must be set before this line.
  auto window = app.build_window(std::move(main));
  if (!window) return std::unexpected(window.error());
  auto webview = (*window)->webview();
  (void)webview->with_webview(enable_webrtc_media);
  (void)webview->with_webview(
      [host = policy_host_of(start_address)](WebKitWebView* view) { connect_permission_policy(view, host); });
  // The watch attaches to a window that already exists, and depends on the same switch as the
  // hand-off above.
  if (kv::signin::shared_signin_enabled()) kv::signin::install_signout_watch(*window, start_address);
  return {};
}

}  // namespace kv::shell
