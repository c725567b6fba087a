/*
 * Builds the manifests that permission references are resolved in, from the constant command
 * tables. The application's manifest holds permissions only, "core" holds only a default group
 * pointing at other manifests, and each "core:<name>" manifest holds both. Defining a permission
 * here grants nothing; that takes a reference from a capability.
 */
#include "capability.hpp"
#include "command_tables.hpp"

#include <string>

namespace kv::config::permissions {

namespace fwacl = kv::fw::acl;

namespace {

// "allow-" or "deny-", then the command with every "_" turned into "-".
std::string permission_id(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

// For "set_icon" this adds "allow-set-icon" and "deny-set-icon". Two commands that differ only in
// "_" and "-" would share ids, and the later one would replace the earlier.
void add_allow_and_deny(fwacl::PermissionManifest& m, std::string_view command) {
  fwacl::CommandPermission allow;
  allow.identifier = permission_id("allow-", command);
  allow.allowed_commands = {std::string(command)};
  fwacl::CommandPermission deny;
  deny.identifier = permission_id("deny-", command);
  deny.denied_commands = {std::string(command)};
  m.permissions.insert_or_assign(allow.identifier, std::move(allow));
  m.permissions.insert_or_assign(deny.identifier, std::move(deny));
}

}  // namespace

fwacl::Manifests build_manifests() {
  fwacl::Manifests manifests;

  fwacl::PermissionManifest app;
  for (std::string_view c : shell_commands()) add_allow_and_deny(app, c);
  manifests.emplace(std::string(kAppManifest), std::move(app));

  fwacl::PermissionManifest core;
  core.default_group = fwacl::PermissionGroup{"default", "", {}};
  for (std::string_view member : core_default_members()) {
    core.default_group->members.emplace_back(member);
  }
  manifests.emplace("core", std::move(core));

  for (const CoreGroup& g : core_groups()) {
    fwacl::PermissionManifest m;
    for (std::string_view c : g.commands) add_allow_and_deny(m, c);
    m.default_group = fwacl::PermissionGroup{"default", "", {}};
    for (std::string_view c : g.default_allow) {
      // A bare id is enough: the resolver looks a group's members up in the group's own manifest,
      // so "allow-new" in "core:menu" stays apart from the one in "core:tray".
      m.default_group->members.push_back(permission_id("allow-", c));
    }
    manifests.emplace("core:" + std::string(g.name), std::move(m));
  }
  return manifests;
}

}  // namespace kv::config::permissions
