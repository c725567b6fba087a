// Window queries on the caller's window, or on the window named by a
// `label` argument: sizes and positions in physical pixels, states, title,
// monitors, cursor and theme; and the maximize toggle of a title bar.
#include "group_args.hpp"

#include <algorithm>
#include <cctype>
#include <span>

namespace kv::fw {
namespace {

using groups::answer;

// GTK 3 measures in logical pixels and its scale factor is a whole number; multiplying by it gives
// physical pixels.
int scale_of(GtkWindow* w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w)); }

// The GdkWindow exists only once the widget is realized. Before that no flag is set, so the
// queries built on this answer false.
GdkWindowState state_of(GtkWindow* w) {
  auto* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

// Takes logical values: (100, 50) at scale 2 becomes (200, 100). Passing values that are already
// physical would scale them twice.
Json position(int x, int y, int scale) { return Json{{"x", x * scale}, {"y", y * scale}}; }
Json size(int width, int height, int scale) { return Json{{"width", width * scale}, {"height", height * scale}}; }

// A missing monitor becomes JSON null, so callers can pass on what GDK gives them without a check.
// The monitor's own scale is used and not the window's: a 1920x1080 geometry at scale 2 is
// reported as 3840x2160.
Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // The string belongs to the monitor and must not be freed; it may be null.
  const char* model = gdk_monitor_get_model(monitor);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", size(geometry.width, geometry.height, scale)},
              {"position", position(geometry.x, geometry.y, scale)},
              {"workArea", {{"position", position(work.x, work.y, scale)}, {"size", size(work.width, work.height, scale)}}},
              {"scaleFactor", scale}};
}

using Query = CommandResult (*)(Invoke&, GtkWindow*);

// GTK's size leaves out the frame that a window manager draws.
CommandResult inner_size(Invoke&, GtkWindow* w) {
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  return size(width, height, scale_of(w));
}

CommandResult outer_size(Invoke& call, GtkWindow* w) {
  auto* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  // An unrealized window has no frame to measure, so its inner size stands in.
  if (!gdk) return inner_size(call, w);
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  return size(frame.width, frame.height, scale_of(w));
}

// The origin is the corner of the window's contents in root coordinates. Without a GdkWindow,
// GTK's own idea of the position is used.
CommandResult inner_position(Invoke&, GtkWindow* w) {
  int x = 0, y = 0;
  if (auto* gdk = gtk_widget_get_window(GTK_WIDGET(w)))
    gdk_window_get_origin(gdk, &x, &y);
  else
    gtk_window_get_position(w, &x, &y);
  return position(x, y, scale_of(w));
}

// The frame extents include a title bar and borders drawn by the window manager, so this can
// differ from the inner position.
CommandResult outer_position(Invoke&, GtkWindow* w) {
  int x = 0, y = 0;
  if (auto* gdk = gtk_widget_get_window(GTK_WIDGET(w))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    x = frame.x;
    y = frame.y;
  } else {
    gtk_window_get_position(w, &x, &y);
  }
  return position(x, y, scale_of(w));
}

// Sent as a floating-point number although GTK's factor is whole.
CommandResult scale_factor(Invoke&, GtkWindow* w) { return Json(static_cast<double>(scale_of(w))); }
// A window without a title gives "" and not null.
CommandResult title(Invoke&, GtkWindow* w) {
  const char* t = gtk_window_get_title(w);
  return Json(t ? t : "");
}
// Comparing with 0 turns the masked flag into a bool, so the page gets true or false and not a
// number.
CommandResult is_fullscreen(Invoke&, GtkWindow* w) { return Json((state_of(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0); }
CommandResult is_minimized(Invoke&, GtkWindow* w) { return Json((state_of(w) & GDK_WINDOW_STATE_ICONIFIED) != 0); }
// gboolean is an int; the comparison with FALSE makes the JSON value a boolean and not 1 or 0. The
// queries below do the same.
CommandResult is_maximized(Invoke&, GtkWindow* w) { return Json(gtk_window_is_maximized(w) != FALSE); }
CommandResult is_always_on_top(Invoke&, GtkWindow* w) { return Json((state_of(w) & GDK_WINDOW_STATE_ABOVE) != 0); }
CommandResult is_focused(Invoke&, GtkWindow* w) { return Json(gtk_window_is_active(w) != FALSE); }
CommandResult is_decorated(Invoke&, GtkWindow* w) { return Json(gtk_window_get_decorated(w) != FALSE); }
CommandResult is_resizable(Invoke&, GtkWindow* w) { return Json(gtk_window_get_resizable(w) != FALSE); }
// GTK has no separate maximize switch: a window that can be resized can be maximized.
CommandResult is_maximizable(Invoke&, GtkWindow* w) { return Json(gtk_window_get_resizable(w) != FALSE); }
// A constant answer; the window is not consulted.
CommandResult is_minimizable(Invoke&, GtkWindow*) { return Json(true); }
CommandResult is_closable(Invoke&, GtkWindow* w) { return Json(gtk_window_get_deletable(w) != FALSE); }
CommandResult is_enabled(Invoke&, GtkWindow* w) { return Json(gtk_widget_get_sensitive(GTK_WIDGET(w)) != FALSE); }
CommandResult is_visible(Invoke&, GtkWindow* w) { return Json(gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE); }

// Dark when the application prefers it or when the theme's name says so. After lowercasing,
// "Adwaita-dark" and "Arc-Dark" both match, and "Adwaita" alone is light.
CommandResult theme(Invoke&, GtkWindow* w) {
  auto* settings = gtk_settings_get_for_screen(gtk_widget_get_screen(GTK_WIDGET(w)));
  gboolean prefer_dark = FALSE;
  char* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &name, nullptr);
  // g_object_get hands over a copy of the name. Ownership is taken before the string work below,
  // so the copy is freed on each way out.
  std::unique_ptr<char, GFreeDeleter> held(name);
  std::string theme_name = name ? name : "";
  std::transform(theme_name.begin(), theme_name.end(), theme_name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  bool dark = prefer_dark || theme_name.ends_with("-dark") || theme_name.ends_with(":dark");
  return Json(dark ? "dark" : "light");
}

// A window that is not yet realized is on no monitor and gives null.
CommandResult current_monitor(Invoke&, GtkWindow* w) {
  auto* display = gtk_widget_get_display(GTK_WIDGET(w));
  auto* gdk = gtk_widget_get_window(GTK_WIDGET(w));
  return monitor_json(gdk ? gdk_display_get_monitor_at_window(display, gdk) : nullptr);
}

// A display may have no primary monitor, and the answer is then null.
CommandResult primary_monitor(Invoke&, GtkWindow* w) {
  return monitor_json(gdk_display_get_primary_monitor(gtk_widget_get_display(GTK_WIDGET(w))));
}

CommandResult available_monitors(Invoke&, GtkWindow* w) {
  auto* display = gtk_widget_get_display(GTK_WIDGET(w));
  Json list = Json::array();
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
    list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
  return list;
}

// The point is in physical pixels, like every position these queries give.
CommandResult monitor_from_point(Invoke& call, GtkWindow* w) {
  // Both types are checked before either value is required, so a mistyped "y" is reported ahead of
  // a missing "x". When both are missing, "x" is named first.
  auto x = call.optional_number("x");
  if (!x) return std::unexpected(x.error());
  auto y = call.optional_number("y");
  if (!y) return std::unexpected(y.error());
  for (auto [value, key] : {std::pair{*x, "x"}, std::pair{*y, "y"}})
    if (!value)
      return std::unexpected(invalid_args_text(key, call.command(), missing_key_reason(call.command(), key)));
  // GDK's monitor geometry is in logical pixels, so the point is divided by the window's scale: at
  // scale 2, x = 3000 is compared as 1500. The cast drops the fraction toward zero.
  int scale = scale_of(w);
  auto* display = gtk_widget_get_display(GTK_WIDGET(w));
  int lx = static_cast<int>(**x / scale), ly = static_cast<int>(**y / scale);
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    auto* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    // The right and bottom edges are excluded, so with two 1920-wide monitors side by side x =
    // 1920 belongs to the second alone. Where monitors overlap, the first one listed wins.
    if (lx >= g.x && lx < g.x + g.width && ly >= g.y && ly < g.y + g.height) return monitor_json(monitor);
  }
  // A point outside the monitors is a valid question with the answer null, not an error.
  return Json(nullptr);
}

CommandResult cursor_position(Invoke&, GtkWindow* w) {
  auto* display = gtk_widget_get_display(GTK_WIDGET(w));
  auto* seat = gdk_display_get_default_seat(display);
  auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  // A display can lack a seat, and a seat can lack a pointer; both end in this error.
  if (!pointer) return std::unexpected(std::string("no pointer device"));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  return position(x, y, scale_of(w));
}

// A window that can't be resized is left as it is, in line with is_maximizable, and the call still
// succeeds with null.
CommandResult internal_toggle_maximize(Invoke&, GtkWindow* w) {
  if (gtk_window_get_resizable(w)) {
    if (gtk_window_is_maximized(w))
      gtk_window_unmaximize(w);
    else
      gtk_window_maximize(w);
  }
  return Json(nullptr);
}

// Names of mobile platforms' activities and scenes; a desktop window has neither.
CommandResult not_on_desktop(Invoke& call, GtkWindow*) {
  std::string_view key = call.command();
  // Only the part after the last "|" is named: a command "x|scene_name" is reported as
  // "scene_name", and one without a bar is used whole.
  auto bar = key.rfind('|');
  return std::unexpected(std::string(bar == std::string_view::npos ? key : key.substr(bar + 1)) +
                         " is not available on this platform");
}

struct Entry {
  std::string_view name;
  Query query;
};
// handle scans this table for an exact name, so the order of the rows does not affect the result.
// A new query needs a function of the Query type and a row here.
constexpr Entry kQueries[] = {
    {"activity_name", not_on_desktop},
    {"available_monitors", available_monitors},
    {"current_monitor", current_monitor},
    {"cursor_position", cursor_position},
    {"inner_position", inner_position},
    {"inner_size", inner_size},
    {"internal_toggle_maximize", internal_toggle_maximize},
    {"is_always_on_top", is_always_on_top},
    {"is_closable", is_closable},
    {"is_decorated", is_decorated},
    {"is_enabled", is_enabled},
    {"is_focused", is_focused},
    {"is_fullscreen", is_fullscreen},
    {"is_maximizable", is_maximizable},
    {"is_maximized", is_maximized},
    {"is_minimizable", is_minimizable},
    {"is_minimized", is_minimized},
    {"is_resizable", is_resizable},
    {"is_visible", is_visible},
    {"monitor_from_point", monitor_from_point},
    {"outer_position", outer_position},
    {"outer_size", outer_size},
    {"primary_monitor", primary_monitor},
    {"scale_factor", scale_factor},
    {"scene_name", not_on_desktop},
    {"theme", theme},
    {"title", title},
};

class WindowGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "window"; }

  bool handle(std::string_view command, Invoke& call) override {
    // Answered ahead of the table because it concerns no single window, so the "label" argument is
    // not read.
    if (command == "get_all_windows") {
      Json labels = Json::array();
      for (const auto& w : call.app()->windows()) labels.push_back(w->label());
      return answer(call, labels);
    }
    for (const auto& e : kQueries) {
      if (e.name != command) continue;
      // The window is looked up only after the name has matched, so an unknown command returns
      // false and not a label error. `core` shares ownership of the window's state until the query
      // has returned.
      auto core = groups::target_window(call);
      if (!core) return answer(call, std::unexpected(core.error()));
      return answer(call, e.query(call, (*core)->window));
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<CommandGroup> make_window_group() { return std::make_unique<WindowGroup>(); }

}  // namespace kv::fw
