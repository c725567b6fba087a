// Window control for the calling window, and further windows on the panel's
// host. Both run as tasks: their window operations are requests that the
// framework carries to the main thread in the order they were made.
#include <kv/platform_settings.hpp>
#include <kv/shell/commands.hpp>
#include <kv/shell/startup_rules.hpp>
#include <kv/url/url.hpp>

#include <kv/fw/app.hpp>
#include <kv/fw/main_queue.hpp>
#include <kv/fw/runtime.hpp>
#include <kv/fw/window.hpp>

#include <BRIDGE_SCRIPT.hpp>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kv::shell::commands {

using kv::fw::CommandResult;
using kv::fw::Json;

namespace {

constexpr std::string_view DEFAULT_LABEL = "kolva-game";
constexpr std::size_t MAX_LABEL = 48;
// The product name in Persian script.
constexpr std::string_view DEFAULT_TITLE = "\u06A9\u0648\u0644\u0648\u0627";

struct Limits {
  double default_value, low, high;
};
constexpr Limits CTL_WIDTH{1280, 320, 7680}, CTL_HEIGHT{800, 240, 4320};
constexpr Limits OPEN_WIDTH{1280, 480, 7680}, OPEN_HEIGHT{800, 360, 4320};

// Raised to the lower bound first, then lowered to the upper one.
double clamp_size(std::optional<double> value, const Limits& limits) {
  double v = value.value_or(limits.default_value);
  return std::min(std::max(v, limits.low), limits.high);
}

CommandResult from_op(const kv::fw::OpResult& r) {
  if (!r) return std::unexpected(r.error());
  return Json(nullptr);
}

CommandResult fail(std::string text) { return std::unexpected(std::move(text)); }

bool label_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

// Keeps ASCII letters, digits, "_" and "-", at most 48 of them.
std::string clean_label(std::string_view requested) {
  std::string label;
  for (char c : requested) {
    if (label.size() == MAX_LABEL) break;
    if (label_char(c)) label += c;
  }
  if (label.empty()) label = DEFAULT_LABEL;
  return label;
}

std::string title_or_default(const std::optional<std::string>& title) {
  return title ? *title : std::string(DEFAULT_TITLE);
}

// A failed build is answered with the framework's own text.
std::string build_error_text(const std::string& error) { return error; }

// Runs the body as a detached task that owns the call.
template <typename Body>
void spawn_with(kv::fw::Invoke&& call, Body body) {
  auto owned = std::make_shared<kv::fw::Invoke>(std::move(call));
  kv::fw::spawn([owned, body] { owned->resolve(body(*owned)); });
}

CommandResult window_ctl_body(kv::fw::Invoke& call) {
  auto window = call.window();
  if (!window) return fail(window.error());
  auto op = call.string_arg("op");
  if (!op) return fail(op.error());
  auto width = call.optional_number("width");
  if (!width) return fail(width.error());
  auto height = call.optional_number("height");
  if (!height) return fail(height.error());

  auto& w = **window;
  if (*op == "size") {
    double cw = clamp_size(*width, CTL_WIDTH), ch = clamp_size(*height, CTL_HEIGHT);
    (void)w.set_fullscreen(false);
    (void)w.unmaximize();
    if (auto r = w.set_size({cw, ch}); !r) return fail(r.error());
    (void)w.center();
    return Json(nullptr);
  }
  if (*op == "front") {
    (void)w.show();
    return from_op(w.set_focus());
  }
  if (*op == "close") return from_op(w.close());
  if (*op == "maximize") return from_op(w.maximize());
  if (*op == "fullscreen") return from_op(w.set_fullscreen(true));
  if (*op == "framed") return from_op(w.set_decorations(true));
  if (*op == "frameless") return from_op(w.set_decorations(false));
  return fail("kolva_window_ctl: unknown op");
}

CommandResult open_window_body(kv::fw::Invoke& call) {
  kv::fw::AppHandle app = *call.app();
  auto url_arg = call.string_arg("url");
  if (!url_arg) return fail(url_arg.error());
  auto width = call.optional_number("width");
  if (!width) return fail(width.error());
  auto height = call.optional_number("height");
  if (!height) return fail(height.error());
  auto label_arg = call.optional_string("label");
  if (!label_arg) return fail(label_arg.error());
  auto title_arg = call.optional_string("title");
  if (!title_arg) return fail(title_arg.error());

  auto panel = kv::url::parse(kv::settings::PANEL_ADDRESS);
  if (!panel) return fail("kolva_open_window: no panel address");
  auto url = kv::url::parse(*url_arg);
  if (!url) return fail("kolva_open_window: bad address");
  if (url->scheme() != "https" || !url->has_host() || url->host() != panel->host())
    return fail("kolva_open_window: foreign host refused");

  std::string label = clean_label(label_arg->has_value() ? std::string_view(**label_arg) : DEFAULT_LABEL);

  kv::fw::WindowDesc desc;
  desc.label = label;
  desc.target_kind = kv::fw::WindowDesc::Target::External;
  desc.address = std::string(url->href());
  desc.title = title_or_default(*title_arg);
  desc.inner_size = {clamp_size(*width, OPEN_WIDTH), clamp_size(*height, OPEN_HEIGHT)};
  desc.focused = true;
  desc.init_scripts = {init_script(panel->href(), nullptr, kv::scripts::BRIDGE_SCRIPT)};

  // Looked up and built in one step on the main thread, so that two calls
  // at once with the same new label make one window and bring it forward.
  auto opened = kv::fw::call_on_main([app, desc = std::move(desc)]() mutable -> CommandResult {
    if (auto existing = app.get_window(desc.label)) {
      (void)existing->show();
      (void)existing->set_focus();
      return Json(nullptr);
    }
    auto built = app.build_window(std::move(desc));
    if (!built) return fail(build_error_text(built.error()));
    (void)(*built)->set_focus();
    return Json(nullptr);
  });
  if (!opened) return fail("the event loop has ended");
  return std::move(*opened);
}

}  // namespace

void window_ctl(kv::fw::Invoke&& call) { spawn_with(std::move(call), window_ctl_body); }

void open_window(kv::fw::Invoke&& call) { spawn_with(std::move(call), open_window_body); }

}  // namespace kv::shell::commands
