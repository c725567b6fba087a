// Following a sign-out made elsewhere: a watcher thread every 1.5 s, and a
// check whenever window "main" gains focus.
#include <kv/signin/watch.hpp>

#include <kv/signin/last_signed_out_at.hpp>
#include <kv/signin/log.hpp>
#include <kv/signin/marker.hpp>
#include <kv/signin/signin_dir.hpp>
#include <kv/signin/web_reset.hpp>
#include <kv/url/url.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace kv::signin {

bool check_signed_out_elsewhere(kv::fw::Window& window, const std::string& start_address) {
  auto webview = window.webview();
  const std::int64_t marker = read_signed_out_at(signin_dir());
  if (marker > LAST_SIGNED_OUT_AT.load()) {
    LAST_SIGNED_OUT_AT.exchange(marker);
    signin_log("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
    if (auto start = kv::url::parse(start_address)) return clear_then_load(*webview, std::string(start->href()));
    (void)webview->clear_all_browsing_data();
  }
  return webview->current_url().has_value();
}

void watch_shared_signin(std::shared_ptr<kv::fw::Window> window, std::string start_address) {
  do {
    std::this_thread::sleep_for(std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000));
  } while (check_signed_out_elsewhere(*window, start_address));
}

void on_main_window_event(kv::fw::Window& window, const std::string& start_address,
                          const kv::fw::WindowEvent& event) {
  if (event.kind == kv::fw::WindowEventKind::FocusGained) (void)check_signed_out_elsewhere(window, start_address);
}

void install_signout_watch(const std::shared_ptr<kv::fw::Window>& window, const std::string& start_address) {
  // The listener lives in the window and is dropped when it is destroyed, so
  // holding the window handle here makes no lasting cycle.
  window->on_event([window, start = start_address](const kv::fw::WindowEvent& event) {
    on_main_window_event(*window, start, event);
  });
  try {
    std::thread(watch_shared_signin, window, start_address).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::fflush(stderr);
    std::abort();
  }
}

}  // namespace kv::signin
