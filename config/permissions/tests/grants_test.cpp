// The resolved grant table and the call check over the application's real
// permission set.
#include <kv/config/permissions.hpp>
#include <kv/platform_settings.hpp>
#include <kv/url/url.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "capability.hpp"

namespace {

namespace acl = kv::fw::acl;
namespace settings = kv::settings;

const acl::CommandAuthority& authority() {
  static const acl::CommandAuthority a = kv::config::build_command_authority();
  return a;
}

std::string platform_host() { return std::string(kv::url::parse(settings::PLATFORM_ORIGIN)->host()); }

TEST(Grants, OneHundredTwelveKeysByGroup) {
  std::map<std::string, std::size_t> per_group;
  for (const auto& [key, grants] : authority().allowed()) {
    if (!key.starts_with("plugin:")) {
      ++per_group["shell"];
    } else {
      per_group[key.substr(7, key.find('|') - 7)]++;
    }
  }
  const std::map<std::string, std::size_t> expected{
      {"shell", 20}, {"app", 8},  {"event", 4}, {"image", 5},    {"menu", 22},
      {"path", 8},   {"resources", 1}, {"tray", 12}, {"webview", 4}, {"window", 28}};
  EXPECT_EQ(per_group, expected);
  EXPECT_EQ(authority().allowed().size(), 112u);
  EXPECT_TRUE(authority().denied().empty());
  EXPECT_TRUE(authority().command_scopes().empty());
  EXPECT_TRUE(authority().global_scopes().empty());
  EXPECT_TRUE(authority().has_app_permissions());
}

TEST(Grants, SpotKeys) {
  const auto& allowed = authority().allowed();
  for (const char* granted :
       {"kolva_open_window", "ruvo_devtools", "tts_stop", "plugin:event|listen",
        "plugin:window|internal_toggle_maximize", "plugin:webview|internal_toggle_devtools",
        "plugin:app|toolkit_version", "plugin:window|scene_name", "plugin:tray|new",
        "plugin:resources|close", "plugin:path|resolve_directory"}) {
    EXPECT_TRUE(allowed.contains(granted)) << granted;
  }
  for (const char* refused :
       {"plugin:window|close", "plugin:window|set_size", "plugin:webview|create_webview_window",
        "plugin:app|app_hide", "plugin:window|set_title", "kolva_nope", "plugin:channel|fetch"}) {
    EXPECT_FALSE(allowed.contains(refused)) << refused;
  }
}

// Four grants per key, always Local then the three remote origins, all with
// the same three window patterns, compiled once and shared.
TEST(Grants, FourSharedGrantsPerKey) {
  const std::vector<std::string> origins{
      std::string(settings::PLATFORM_ORIGIN), std::string(settings::SIBLING_APP_ORIGIN),
      "https://*." + std::string(settings::PLATFORM_DOMAIN)};
  const acl::GrantList& first = authority().allowed().begin()->second;
  for (const auto& [key, grants] : authority().allowed()) {
    ASSERT_EQ(grants.size(), 4u) << key;
    EXPECT_TRUE(std::holds_alternative<acl::LocalOrigin>(grants[0].origin)) << key;
    for (std::size_t i = 0; i < 4; ++i) {
      const acl::CommandGrant& g = grants[i];
      if (i > 0) {
        const auto& r = std::get<acl::RemoteOrigin>(g.origin);
        EXPECT_EQ(r.pattern->text(), origins[i - 1]) << key;
        EXPECT_EQ(r.pattern, std::get<acl::RemoteOrigin>(first[i].origin).pattern) << key;
      }
      ASSERT_EQ(g.windows.size(), 3u);
      EXPECT_EQ(g.windows[0]->text(), "main");
      EXPECT_EQ(g.windows[1]->text(), "kolva-battle-*");
      EXPECT_EQ(g.windows[2]->text(), "private-*");
      EXPECT_EQ(g.windows, first[0].windows) << key;
      EXPECT_TRUE(g.webviews.empty());
      EXPECT_FALSE(g.scope.has_value());
    }
  }
}

// One row per caller: window label and address (empty for the local page).
struct CallerCase {
  std::string window;
  std::string address;
  bool granted;
};

std::vector<CallerCase> caller_cases() {
  const std::string origin(settings::PLATFORM_ORIGIN);
  const std::string host = platform_host();
  const std::string domain(settings::PLATFORM_DOMAIN);
  std::string upper = host;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return {
      {"main", origin, true},
      {"main", origin + "/app/plotweaver?standalone=1&sv=1.0.0.13#x", true},
      {"main", "https://" + host + ":443/any", true},
      {"main", "https://" + upper + "/", true},
      {"main", std::string(settings::SIBLING_APP_ORIGIN) + "/p", true},
      {"main", "https://a.b." + domain + "/", true},
      {"main", "", true},  // the application's own local page
      {"kolva-battle-", origin, true},
      {"kolva-battle-7", origin, true},
      {"private-x", origin, true},
      {"kolva-battle-7", "", true},
      {"main", "https://" + host + ":8443/", false},
      {"main", "http://" + host + "/", false},
      {"main", "https://" + domain + "/", false},
      {"main", "https://evil" + domain + "/", false},
      {"main", "https://elsewhere.example/", false},
      {"kolva-game", origin, false},
      {"kolva-game", "", false},
      {"mainx", origin, false},
      {"Main", origin, false},
      {"kolva-battle", origin, false},
      {"Kolva-battle-7", origin, false},
  };
}

TEST(Check, CallerTable) {
  for (const CallerCase& c : caller_cases()) {
    std::optional<kv::url::Url> address;
    if (!c.address.empty()) {
      address = kv::url::parse(c.address);
      ASSERT_TRUE(address.has_value()) << c.address;
    }
    const acl::CallerInfo caller{c.window, c.window, !address, address ? &*address : nullptr};
    for (const char* key : {"kolva_open_window", "tts_available", "plugin:event|listen",
                            "plugin:tray|new", "ruvo_devtools"}) {
      auto r = authority().check(key, caller);
      const std::string where = std::string(key) + " from " + c.window + " at " +
                                (c.address.empty() ? "local page" : c.address);
      if (c.granted) {
        EXPECT_TRUE(r.has_value()) << where << ": " << r.error().text();
      } else {
        ASSERT_FALSE(r.has_value()) << where;
        EXPECT_EQ(r.error().text(), std::string("Command ") + key + " not allowed by ACL") << where;
      }
    }
  }
}

TEST(Check, MatchedGrantsFollowTheOrigin) {
  const auto sibling = kv::url::parse(std::string(settings::SIBLING_APP_ORIGIN) + "/");
  auto r = authority().check("plugin:event|listen", {"main", "main", false, &*sibling});
  ASSERT_TRUE(r.has_value());
  // The sibling origin and the domain-wide origin, in grant order.
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(std::get<acl::RemoteOrigin>((*r)[0].origin).pattern->text(),
            settings::SIBLING_APP_ORIGIN);
  EXPECT_EQ(std::get<acl::RemoteOrigin>((*r)[1].origin).pattern->text(),
            "https://*." + std::string(settings::PLATFORM_DOMAIN));

  auto local = authority().check("kolva_app_ready", {"main", "main", true, nullptr});
  ASSERT_TRUE(local.has_value());
  ASSERT_EQ(local->size(), 1u);
  EXPECT_TRUE(std::holds_alternative<acl::LocalOrigin>((*local)[0].origin));
}

TEST(Check, RefusedKeysInAGrantedWindow) {
  const auto page = kv::url::parse(std::string(settings::PLATFORM_ORIGIN) + "/app/plotweaver");
  const acl::CallerInfo remote{"main", "main", false, &*page};
  const acl::CallerInfo local{"main", "main", true, nullptr};
  for (const char* key : {"plugin:window|close", "plugin:window|set_size",
                          "plugin:webview|create_webview_window", "kolva_open_windw",
                          "plugin:window", "plugin:", ""}) {
    for (const acl::CallerInfo* caller : {&remote, &local}) {
      auto r = authority().check(key, *caller);
      ASSERT_FALSE(r.has_value()) << key;
      EXPECT_EQ(r.error().text(), std::string("Command ") + key + " not allowed by ACL");
    }
  }
  // The channel's data fetch is exempt everywhere, even in a refused window.
  EXPECT_TRUE(authority().check(acl::CHANNEL_FETCH_KEY, {"kolva-game", "kolva-game", false, &*page}));
}

// The framework commands that have an "allow-" permission which no default
// group lists: nothing grants them, so each is refused in every window and
// from every origin, the local page included.
TEST(Check, CommandsThatNothingGrantsAreRefused) {
  const std::map<std::string, std::vector<std::string>> expected{
      {"app",
       {"app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
        "set_app_theme", "set_dock_visibility"}},
      {"webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
        "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"}},
      {"window",
       {"center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
        "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
        "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
        "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
        "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events",
        "set_max_size", "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon",
        "set_position", "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen",
        "set_size", "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title",
        "set_title_bar_style", "set_visible_on_all_workspaces", "show", "start_dragging",
        "start_resize_dragging", "toggle_maximize", "unmaximize", "unminimize"}},
  };
  // What the manifests leave ungranted, group by group, in byte order.
  std::map<std::string, std::vector<std::string>> ungranted;
  for (const auto& [name, m] : authority().manifests()) {
    if (!name.starts_with("core:")) continue;
    const std::vector<std::string>& members = m.default_group->members;
    for (const auto& [id, p] : m.permissions) {
      if (!id.starts_with("allow-")) continue;
      if (std::find(members.begin(), members.end(), id) == members.end()) {
        ungranted[name.substr(5)].push_back(p.allowed_commands.front());
      }
    }
  }
  EXPECT_EQ(ungranted, expected);

  const auto page = kv::url::parse(std::string(settings::PLATFORM_ORIGIN) + "/app/plotweaver");
  const auto sibling = kv::url::parse(std::string(settings::SIBLING_APP_ORIGIN) + "/");
  const acl::CallerInfo callers[] = {{"main", "main", false, &*page},
                                     {"main", "main", false, &*sibling},
                                     {"kolva-battle-1", "kolva-battle-1", false, &*page},
                                     {"main", "main", true, nullptr}};
  for (const auto& [group, commands] : expected) {
    for (const std::string& command : commands) {
      const std::string key = "plugin:" + group + "|" + command;
      EXPECT_FALSE(authority().allowed().contains(key)) << key;
      for (const acl::CallerInfo& caller : callers) {
        auto r = authority().check(key, caller);
        ASSERT_FALSE(r.has_value()) << key << " from " << caller.window_label;
        EXPECT_EQ(r.error().text(), "Command " + key + " not allowed by ACL");
      }
    }
  }
}

TEST(BuildFailure, BadPatternOrReferenceIsFatal) {
  using kv::config::permissions::Capability;
  const auto with = [](auto change) {
    Capability cap = kv::config::permissions::shell_capability();
    change(cap);
    return cap;
  };
  const Capability bad_label = with([](Capability& c) { c.windows.push_back("battle-[0-9"); });
  const Capability bad_origin = with([](Capability& c) { c.remote_origins.push_back("https://h:99999"); });
  const Capability bad_ref = with([](Capability& c) { c.permissions.push_back("core:window:nope"); });
  EXPECT_DEATH(kv::config::permissions::resolve(kv::config::permissions::build_manifests(), bad_label),
               "permission set: invalid label pattern \"battle-\\[0-9\"");
  EXPECT_DEATH(kv::config::permissions::resolve(kv::config::permissions::build_manifests(), bad_origin),
               "invalid remote pattern \"https://h:99999\": invalid port");
  EXPECT_DEATH(kv::config::permissions::resolve(kv::config::permissions::build_manifests(), bad_ref),
               "no permission \"core:window:nope\"");
}

}  // namespace
