/*
 * Turns the shell's one capability into the table that command calls are checked against.
 * shell_capability() lists origins, window labels and permission references; resolve() compiles
 * the patterns into one grant list, then a Resolver follows each reference through the manifests
 * down to command keys. Each key it finds gets that same grant list, so origin and window limits
 * do not differ between commands. Errors are not returned to the caller: they end in fatal(),
 * which aborts.
 */
#include "capability.hpp"

#include <kv/config/permissions.hpp>
#include <kv/platform_settings.hpp>

#include "command_tables.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

namespace kv::config::permissions {

namespace fwacl = kv::fw::acl;

namespace {

[[noreturn]] void fatal(std::string_view what) {
  std::fprintf(stderr, "fatal error while building the permission set: %.*s\n",
               static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

// Unwraps a compile result; the dereference is reached only with a value, because fatal() does not
// return.
template <typename T>
T or_die(std::expected<T, std::string> value) {
  if (!value) fatal(value.error());
  return std::move(*value);
}

// Walks permission references down to command keys.
class Resolver {
 public:
  explicit Resolver(const fwacl::Manifests& manifests) : manifests_(manifests) {}

  void grant(std::string_view reference, std::string_view context, int depth = 0) {
    // Depths 0 to 8 pass, so a group that contains itself ends in an abort instead of endless
    // recursion.
    if (depth > 8) fatal("permission groups nest too deep at \"" + std::string(reference) + "\"");
    std::string_view manifest_name = context;
    std::string_view id = reference;
    // The split is at the last colon because manifest names hold colons themselves:
    // "core:app:default" gives manifest "core:app" and id "default". An id without a colon is
    // looked up in context, which for a group's member is the group's own manifest.
    if (const std::size_t colon = reference.rfind(':'); colon != std::string_view::npos) {
      manifest_name = reference.substr(0, colon);
      id = reference.substr(colon + 1);
    }
    const auto m = manifests_.find(manifest_name);
    if (m == manifests_.end()) fatal("no manifest \"" + std::string(manifest_name) + "\"");
    const fwacl::PermissionManifest& manifest = m->second;

    // Permissions are looked up before groups, so a permission id would hide a group of the same
    // name.
    if (const auto p = manifest.permissions.find(id); p != manifest.permissions.end()) {
      for (const std::string& c : p->second.allowed_commands) allowed.insert(key(manifest_name, c));
      for (const std::string& c : p->second.denied_commands) denied.insert(key(manifest_name, c));
      return;
    }
    const fwacl::PermissionGroup* group = nullptr;
    if (const auto g = manifest.groups.find(id); g != manifest.groups.end()) {
      group = &g->second;
    } else if (id == "default" && manifest.default_group) {
      group = &*manifest.default_group;
    }
    if (group == nullptr) fatal("no permission \"" + std::string(reference) + "\"");
    for (const std::string& member : group->members) grant(member, manifest_name, depth + 1);
  }

  // Sets, so a command reached through several references is kept once.
  std::set<std::string> allowed;
  std::set<std::string> denied;

 private:
  // A shell command's key is its name; a core group's command is
  // "plugin:<group>|<command>".
  static std::string key(std::string_view manifest, std::string_view command) {
    if (manifest == kAppManifest) return std::string(command);
    if (manifest.starts_with("core:")) {
      // The prefix keeps equal names apart: "new" becomes "plugin:menu|new" for "core:menu" and
      // "plugin:tray|new" for "core:tray".
      std::string k = "plugin:";
      k += manifest.substr(5);
      k += '|';
      k += command;
      return k;
    }
    fatal("commands of manifest \"" + std::string(manifest) + "\" have no key form");
  }

  const fwacl::Manifests& manifests_;
};

std::vector<std::shared_ptr<const fwacl::LabelPattern>> compile_labels(
    const std::vector<std::string>& texts) {
  std::vector<std::shared_ptr<const fwacl::LabelPattern>> out;
  for (const std::string& t : texts) {
    out.push_back(std::make_shared<const fwacl::LabelPattern>(or_die(fwacl::LabelPattern::compile(t))));
  }
  return out;
}

}  // namespace

Capability shell_capability() {
  Capability cap;
  cap.local = true;
  cap.remote_origins = {
      std::string(kv::settings::PLATFORM_ORIGIN),
      std::string(kv::settings::SIBLING_APP_ORIGIN),
      "https://*." + std::string(kv::settings::PLATFORM_DOMAIN),
  };
  cap.windows = {"main", "kolva-battle-*", "private-*"};
  for (const char* g : {"path", "event", "window", "webview", "app", "image", "resources", "menu",
                        "tray"}) {
    cap.permissions.push_back("core:" + std::string(g) + ":default");
  }
  for (std::string_view c : shell_commands()) {
    std::string id = "allow-";
    // Must spell ids just as permission_id() does for the manifests: "kolva_app_ready" becomes
    // "allow-kolva-app-ready". An id spelled differently makes grant() abort.
    for (char ch : c) id += ch == '_' ? '-' : ch;
    cap.permissions.push_back(std::move(id));
  }
  return cap;
}

fwacl::CommandAuthority resolve(fwacl::Manifests manifests, const Capability& cap) {
  // Every pattern is compiled here, once; the grants share them.
  const auto windows = compile_labels(cap.windows);
  const auto webviews = compile_labels(cap.webviews);
  fwacl::GrantList grants;
  // For shell_capability() the list comes to four grants, one local and three remote, with the
  // same label patterns in each.
  if (cap.local) grants.push_back({fwacl::LocalOrigin{}, windows, webviews, std::nullopt});
  for (const std::string& origin : cap.remote_origins) {
    auto pattern = std::make_shared<const fwacl::RemotePattern>(
        or_die(fwacl::RemotePattern::compile(origin)));
    grants.push_back({fwacl::RemoteOrigin{std::move(pattern)}, windows, webviews, std::nullopt});
  }

  Resolver resolver(manifests);
  for (const std::string& reference : cap.permissions) resolver.grant(reference, kAppManifest);

  fwacl::CommandGrants allowed;
  for (const std::string& k : resolver.allowed) allowed.emplace(k, grants);
  // Stays empty for the shell's capability, whose references lead to "allow-" permissions only.
  fwacl::CommandGrants denied;
  for (const std::string& k : resolver.denied) denied.emplace(k, grants);

  // Read before the return statement, which moves the manifests away. The resolver refers to them
  // too, so its last grant() call must also come before that.
  const bool has_app_permissions = manifests.contains(kAppManifest);
  return fwacl::CommandAuthority(std::move(manifests), std::move(allowed), std::move(denied), {}, {},
                                 has_app_permissions);
}

}  // namespace kv::config::permissions

namespace kv::config {

kv::fw::acl::CommandAuthority build_command_authority() {
  return permissions::resolve(permissions::build_manifests(), permissions::shell_capability());
}

}  // namespace kv::config
