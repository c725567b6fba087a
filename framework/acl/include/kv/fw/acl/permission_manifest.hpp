#pragma once
// The permission records an application hands the framework: one manifest
// per command namespace, its permissions and its named groups.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kv::fw::acl {

// Target platforms a permission may be limited to.
enum class Platform : std::uint8_t { Linux, MacOS, Windows, Android, IOS };

struct CommandPermission {
  std::string identifier;
  std::optional<std::uint64_t> version;  // never zero when present
  std::optional<std::string> description;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
  std::optional<std::vector<nlohmann::json>> allowed_scope;
  std::optional<std::vector<nlohmann::json>> denied_scope;
  std::optional<std::vector<Platform>> platforms;  // absent: every platform
};

struct PermissionGroup {
  std::string identifier;
  std::string description;
  // A bare member names a permission of the group's own manifest;
  // "manifest:identifier" names a permission or group of another manifest.
  std::vector<std::string> members;
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, CommandPermission, std::less<>> permissions;
  std::map<std::string, PermissionGroup, std::less<>> groups;
  std::optional<nlohmann::json> scope_schema;
};

using Manifests = std::map<std::string, PermissionManifest, std::less<>>;

}  // namespace kv::fw::acl
