// Gate, app-ready and a second instance of the shell.
#include <kv/base/reap.hpp>
#include <kv/platform_settings.hpp>
#include <kv/shell/commands.hpp>
#include <kv/shell/shell.hpp>
#include <kv/url/url.hpp>

#include <kv/fw/window.hpp>

#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

extern char** environ;

namespace kv::shell::commands {

using kv::fw::Json;

namespace {

// Joins the C library's description with the number: code 2 gives "No such file or directory (os
// error 2)".
std::string os_error(int code) { return std::string(strerrordesc_np(code)) + " (os error " + std::to_string(code) + ")"; }

}  // namespace

// Shows the calling window, but only for the panel's own page in window "main". The window is
// looked up first, so a call without one is answered with that lookup's error rather than the page
// refusal.
void gate_open(kv::fw::Invoke& call) {
  auto window = call.window();
  if (!window) return call.resolve(std::unexpected(window.error()));
  if (!is_own_panel_page(*call.webview()))
    return call.resolve(std::unexpected(std::string("gate: not the application's own page")));
  auto shown = (*window)->show();
  if (!shown) return call.resolve(std::unexpected(shown.error()));
  call.resolve(Json(nullptr));
}

// Runs the same two checks as gate_open but changes nothing; a null answer tells the page that
// both passed.
void app_ready(kv::fw::Invoke& call) {
  auto window = call.window();
  if (!window) return call.resolve(std::unexpected(window.error()));
  if (!is_own_panel_page(*call.webview()))
    return call.resolve(std::unexpected(std::string("ready: not the application's own page")));
  call.resolve(Json(nullptr));
}

void open_app_window(kv::fw::Invoke& call) {
  auto url_arg = call.string_arg("url");
  if (!url_arg) return call.resolve(std::unexpected(url_arg.error()));
  auto panel = kv::url::parse(kv::settings::PANEL_ADDRESS);
  if (!panel) return call.resolve(std::unexpected(std::string("kolva_open_app_window: no panel address")));
  auto url = kv::url::parse(*url_arg);
  if (!url) return call.resolve(std::unexpected(std::string("bad address")));
  // Hosts are compared in parsed form, so letter case in the typed address does not matter. A
  // refusal here comes before any process is started.
  if (url->scheme() != "https" || !url->has_host() || url->host() != panel->host())
    return call.resolve(std::unexpected(std::string("foreign host refused")));

  char exe[PATH_MAX];
  // readlink writes no terminator, so one byte of the buffer is held back for the zero stored at
  // exe[n].
  auto n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n < 0) return call.resolve(std::unexpected(os_error(errno)));
  exe[n] = '\0';
  // argv needs writable characters, so the parsed address gets its own string, which must outlive
  // the spawn. The new instance receives it as its first argument, where choose_start_address
  // checks it again.
  std::string address(url->href());
  char* argv[] = {exe, address.data(), nullptr};
  pid_t pid = 0;
  // posix_spawn returns its error number, unlike readlink above, which leaves it in errno; that is
  // why rc is reported here.
  int rc = posix_spawn(&pid, exe, nullptr, nullptr, argv, environ);
  if (rc != 0) return call.resolve(std::unexpected(os_error(rc)));
  // The instance runs on alone; collect its exit so it never lingers.
  kv::base::reap_in_background(pid);
  call.resolve(Json(nullptr));
}

}  // namespace kv::shell::commands
