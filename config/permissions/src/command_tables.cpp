/*
 * Holds the command names from which the manifests and the shell's capability are built. Each core
 * group has two tables: the full one yields an allow and a deny permission per command, and the
 * "Default" one picks the commands its default group allows. kGroups ties the pairs to their group
 * names, and the accessors at the end hand out spans over these constant arrays, which live as
 * long as the program, so callers may keep the views.
 */
#include "command_tables.hpp"

#include <array>

namespace kv::config::permissions {

namespace {

using Names = std::string_view;

// Read twice: build_manifests() makes the permissions from it and shell_capability() grants each
// "allow-" one. A name added here is therefore granted at once to the capability's windows and
// origins, with no second list to change.
constexpr Names kShell[] = {
    "kolva_app_ready",     "kolva_gate_open",          "kolva_gate_show",
    "kolva_open_app_window", "kolva_open_window",      "kolva_signin_forget",
    "kolva_signin_forget_here", "kolva_signin_mint",   "kolva_signin_share",
    "kolva_signin_state",  "kolva_update_begin",       "kolva_update_chunk",
    "kolva_update_install", "kolva_window_ctl",        "ruvo_devtools",
    "ruvo_private_window", "ruvo_set_options",         "tts_available",
    "tts_speak",           "tts_stop",
};

// A name that is here but not in kAppDefault, such as "app_hide" or "set_app_theme", has its
// permissions defined, yet "core:app:default" does not grant it.
constexpr Names kApp[] = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
    "identifier", "name", "register_listener", "remove_data_store", "remove_listener",
    "set_app_theme", "set_dock_visibility", "supports_multiple_windows", "toolkit_version",
    "version",
};
// Each name in a default table must also stand in the group's full table. Otherwise the default
// group would refer to an "allow-" permission that does not exist, and resolving it aborts.
constexpr Names kAppDefault[] = {
    "version", "name", "toolkit_version", "identifier", "bundle_type", "register_listener",
    "remove_listener", "supports_multiple_windows",
};

constexpr Names kEvent[] = {"emit", "emit_to", "listen", "unlisten"};
// The same four names as kEvent in another order, so the default group allows the whole event
// group.
constexpr Names kEventDefault[] = {"listen", "unlisten", "emit", "emit_to"};

constexpr Names kImage[] = {"from_bytes", "from_path", "new", "rgba", "size"};
// Also the full set of its group; only the order differs from kImage.
constexpr Names kImageDefault[] = {"new", "from_bytes", "from_path", "rgba", "size"};

constexpr Names kMenu[] = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text",
};
// Allows all 22 menu commands. A command added to kMenu alone would get permissions but stay
// outside the default group until it is listed here as well.
constexpr Names kMenuDefault[] = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
    "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled",
    "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon",
};

constexpr Names kPath[] = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory",
};
// Holds all eight path commands, in the order the default group lists its members.
constexpr Names kPathDefault[] = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
    "is_absolute",
};

constexpr Names kResources[] = {"close"};
constexpr Names kResourcesDefault[] = {"close"};

constexpr Names kTray[] = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible",
};
// All twelve tray commands are allowed by default, again in the group's own order.
constexpr Names kTrayDefault[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
    "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
    "set_show_menu_on_left_click",
};

constexpr Names kWebview[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
    "webview_show", "webview_size",
};
// Only four of the 18 webview commands. Creating, closing, moving or resizing a webview through
// this group needs an explicit "allow-" reference besides "core:webview:default".
constexpr Names kWebviewDefault[] = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools",
};

constexpr Names kWindow[] = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "scene_name", "set_always_on_bottom", "set_always_on_top", "set_background_color",
    "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
    "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
    "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable",
    "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
    "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
    "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
    "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "theme",
    "title", "toggle_maximize", "unmaximize", "unminimize",
};
// Names such as "close", "set_title" and "start_dragging" are left out, so "core:window:default"
// does not grant them. Adding one here widens what the shell's windows may call, since its
// capability refers to this default group.
constexpr Names kWindowDefault[] = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
    "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
    "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
    "cursor_position", "theme", "is_always_on_top", "activity_name", "scene_name",
    "internal_toggle_maximize",
};

// The size is written out: a tenth entry needs it raised, while a size above the number of entries
// would compile and leave a group with an empty name. The names here become manifest names, "menu"
// giving "core:menu", and the same names appear in shell_capability() and kCoreDefault.
constexpr std::array<CoreGroup, 9> kGroups{{
    {"app", kApp, kAppDefault},
    {"event", kEvent, kEventDefault},
    {"image", kImage, kImageDefault},
    {"menu", kMenu, kMenuDefault},
    {"path", kPath, kPathDefault},
    {"resources", kResources, kResourcesDefault},
    {"tray", kTray, kTrayDefault},
    {"webview", kWebview, kWebviewDefault},
    {"window", kWindow, kWindowDefault},
}};

// Full references rather than bare ids, because each default group lives in another manifest than
// the "core" one that gathers them.
constexpr Names kCoreDefault[] = {
    "core:path:default", "core:event:default",     "core:window:default",
    "core:webview:default", "core:app:default",    "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default",
};

}  // namespace

std::span<const std::string_view> shell_commands() { return kShell; }
std::span<const CoreGroup> core_groups() { return kGroups; }
std::span<const std::string_view> core_default_members() { return kCoreDefault; }

}  // namespace kv::config::permissions
