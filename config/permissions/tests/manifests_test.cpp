// The manifests as built, checked against the lists they must carry.
#include <kv/config/permissions.hpp>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace acl = kv::fw::acl;

const acl::CommandAuthority& authority() {
  static const acl::CommandAuthority a = kv::config::build_command_authority();
  return a;
}

const acl::PermissionManifest& manifest(const std::string& name) {
  return authority().manifests().at(name);
}

std::string dashed(std::string s) {
  for (char& c : s) c = c == '_' ? '-' : c;
  return s;
}

// The command named by each permission of a manifest, "allow-" side only.
std::vector<std::string> commands_of(const acl::PermissionManifest& m) {
  std::vector<std::string> out;
  for (const auto& [id, p] : m.permissions) {
    if (!p.allowed_commands.empty()) out.push_back(p.allowed_commands.front());
  }
  return out;
}

TEST(Manifests, ElevenInNameOrder) {
  std::vector<std::string> names;
  for (const auto& [name, m] : authority().manifests()) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event",
                                             "core:image", "core:menu", "core:path",
                                             "core:resources", "core:tray", "core:webview",
                                             "core:window"}));
}

struct Counts {
  const char* manifest;
  std::size_t permissions;
  std::size_t default_members;  // 0: no default group
};

TEST(Manifests, CountsPerManifestAndInAll) {
  const Counts table[] = {
      {"__app-acl__", 40, 0}, {"core", 0, 9},           {"core:app", 30, 8},
      {"core:event", 8, 4},   {"core:image", 10, 5},    {"core:menu", 44, 22},
      {"core:path", 16, 8},   {"core:resources", 2, 1}, {"core:tray", 24, 12},
      {"core:webview", 36, 4}, {"core:window", 156, 28},
  };
  std::size_t core_commands = 0, core_permissions = 0, core_members = 0;
  for (const Counts& c : table) {
    const auto& m = manifest(c.manifest);
    EXPECT_EQ(m.permissions.size(), c.permissions) << c.manifest;
    EXPECT_EQ(m.default_group ? m.default_group->members.size() : 0, c.default_members)
        << c.manifest;
    EXPECT_EQ(m.default_group.has_value(), c.default_members != 0) << c.manifest;
    EXPECT_TRUE(m.groups.empty()) << c.manifest;
    EXPECT_FALSE(m.scope_schema.has_value()) << c.manifest;
    if (std::string(c.manifest).starts_with("core:")) {
      core_commands += commands_of(m).size();
      core_permissions += m.permissions.size();
      core_members += c.default_members;
    }
  }
  EXPECT_EQ(core_commands, 163u);
  EXPECT_EQ(core_permissions, 326u);
  EXPECT_EQ(core_members, 92u);
}

// Every permission allows or denies exactly one command, under the
// identifier the naming rule gives, and carries nothing else.
TEST(Manifests, EveryPermissionHasTheAllowOrDenyShape) {
  for (const auto& [name, m] : authority().manifests()) {
    std::set<std::string> allowed, denied;
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(id, p.identifier);
      EXPECT_FALSE(p.version || p.description || p.allowed_scope || p.denied_scope || p.platforms)
          << name << " " << id;
      if (id.starts_with("allow-")) {
        ASSERT_EQ(p.allowed_commands.size(), 1u) << id;
        EXPECT_TRUE(p.denied_commands.empty()) << id;
        EXPECT_EQ(id, "allow-" + dashed(p.allowed_commands[0]));
        allowed.insert(p.allowed_commands[0]);
      } else {
        ASSERT_TRUE(id.starts_with("deny-")) << id;
        ASSERT_EQ(p.denied_commands.size(), 1u) << id;
        EXPECT_TRUE(p.allowed_commands.empty()) << id;
        EXPECT_EQ(id, "deny-" + dashed(p.denied_commands[0]));
        denied.insert(p.denied_commands[0]);
      }
    }
    EXPECT_EQ(allowed, denied) << name << ": one allow and one deny per command";
  }
}

TEST(Manifests, AppPermissionsInTheirStoredOrder) {
  const std::vector<std::string> names{
      "kolva_app_ready",    "kolva_gate_open",    "kolva_gate_show",
      "kolva_open_app_window", "kolva_open_window", "kolva_signin_forget",
      "kolva_signin_forget_here", "kolva_signin_mint", "kolva_signin_share",
      "kolva_signin_state", "kolva_update_begin", "kolva_update_chunk",
      "kolva_update_install", "kolva_window_ctl",   "ruvo_devtools",
      "ruvo_private_window", "ruvo_set_options",  "tts_available",
      "tts_speak",          "tts_stop"};
  std::vector<std::string> expected;
  for (const auto& n : names) expected.push_back("allow-" + dashed(n));
  for (const auto& n : names) expected.push_back("deny-" + dashed(n));
  std::vector<std::string> ids;
  for (const auto& [id, p] : manifest("__app-acl__").permissions) ids.push_back(id);
  EXPECT_EQ(ids, expected);
  EXPECT_TRUE(manifest("__app-acl__").permissions.contains("allow-kolva-open-app-window"));
  EXPECT_TRUE(manifest("__app-acl__").permissions.contains("deny-kolva-signin-forget-here"));
}

std::vector<std::string> allow(std::initializer_list<const char*> commands) {
  std::vector<std::string> out;
  for (const char* c : commands) out.push_back("allow-" + dashed(c));
  return out;
}

TEST(Manifests, DefaultGroupMembersInStoredOrder) {
  const std::map<std::string, std::vector<std::string>> expected{
      {"core",
       {"core:path:default", "core:event:default", "core:window:default",
        "core:webview:default", "core:app:default", "core:image:default",
        "core:resources:default", "core:menu:default", "core:tray:default"}},
      {"core:app",
       allow({"version", "name", "toolkit_version", "identifier", "bundle_type",
              "register_listener", "remove_listener", "supports_multiple_windows"})},
      {"core:event", allow({"listen", "unlisten", "emit", "emit_to"})},
      {"core:image", allow({"new", "from_bytes", "from_path", "rgba", "size"})},
      {"core:menu",
       allow({"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get",
              "popup", "create_default", "set_as_app_menu", "set_as_window_menu", "text",
              "set_text", "is_enabled", "set_enabled", "set_accelerator",
              "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked",
              "set_checked", "set_icon"})},
      {"core:path",
       allow({"resolve_directory", "resolve", "normalize", "join", "dirname", "extname",
              "basename", "is_absolute"})},
      {"core:resources", allow({"close"})},
      {"core:tray",
       allow({"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
              "set_title", "set_visible", "set_temp_dir_path", "set_icon_as_template",
              "set_icon_with_as_template", "set_show_menu_on_left_click"})},
      {"core:webview",
       allow({"get_all_webviews", "webview_position", "webview_size",
              "internal_toggle_devtools"})},
      {"core:window",
       allow({"get_all_windows", "scale_factor", "inner_position", "outer_position",
              "inner_size", "outer_size", "is_fullscreen", "is_minimized", "is_maximized",
              "is_focused", "is_decorated", "is_resizable", "is_maximizable", "is_minimizable",
              "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
              "primary_monitor", "monitor_from_point", "available_monitors",
              "cursor_position", "theme", "is_always_on_top", "activity_name", "scene_name",
              "internal_toggle_maximize"})},
  };
  for (const auto& [name, members] : expected) {
    const auto& g = manifest(name).default_group;
    ASSERT_TRUE(g.has_value()) << name;
    EXPECT_EQ(g->identifier, "default");
    EXPECT_EQ(g->description, "");
    EXPECT_EQ(g->members, members) << name;
    // Every member of a core group names a permission of its own manifest.
    if (name != "core") {
      for (const auto& m : g->members) EXPECT_TRUE(manifest(name).permissions.contains(m)) << m;
    }
  }
}

TEST(Manifests, GroupCommandCountsAndSpotChecks) {
  const std::map<std::string, std::size_t> commands{
      {"core:app", 15}, {"core:event", 4}, {"core:image", 5},    {"core:menu", 22},
      {"core:path", 8}, {"core:resources", 1}, {"core:tray", 12}, {"core:webview", 18},
      {"core:window", 78}};
  for (const auto& [name, n] : commands) EXPECT_EQ(commands_of(manifest(name)).size(), n) << name;

  const auto& resources = manifest("core:resources").permissions;
  ASSERT_EQ(resources.size(), 2u);
  EXPECT_TRUE(resources.contains("allow-close") && resources.contains("deny-close"));
  EXPECT_TRUE(manifest("core:tray").permissions.contains("allow-set-icon-with-as-template"));
  EXPECT_TRUE(manifest("core:tray").permissions.contains("deny-set-icon-with-as-template"));
  // Outside the default groups, yet defined.
  EXPECT_TRUE(manifest("core:window").permissions.contains("allow-set-size"));
  EXPECT_TRUE(manifest("core:webview").permissions.contains("allow-create-webview-window"));
}

TEST(Manifests, SixNamesAreSharedBetweenGroups) {
  std::map<std::string, std::set<std::string>> groups_of;
  for (const auto& [name, m] : authority().manifests()) {
    if (!name.starts_with("core:")) continue;
    for (const auto& c : commands_of(m)) groups_of[c].insert(name.substr(5));
  }
  std::map<std::string, std::set<std::string>> shared;
  for (const auto& [c, groups] : groups_of) {
    if (groups.size() > 1) shared[c] = groups;
  }
  const std::map<std::string, std::set<std::string>> expected{
      {"close", {"resources", "window"}},      {"is_enabled", {"menu", "window"}},
      {"new", {"image", "menu", "tray"}},      {"set_enabled", {"menu", "window"}},
      {"set_icon", {"menu", "tray", "window"}}, {"set_title", {"tray", "window"}}};
  EXPECT_EQ(shared, expected);
}

}  // namespace
