#pragma once
// The command names behind the permission set, as constant tables.
#include <span>
#include <string_view>

namespace kv::config::permissions {

struct CoreGroup {
  std::string_view name;                            // "app" for "core:app"
  std::span<const std::string_view> commands;       // byte order
  std::span<const std::string_view> default_allow;  // the default group's members, stored order
};

// The commands of the application's own manifest, in the order their
// permissions are listed. The three "ruvo_" names are granted but have no
// handler in this shell: a call of one that the permission set lets through
// answers "not found".
std::span<const std::string_view> shell_commands();
// The nine core groups, in the order of their manifest names.
std::span<const CoreGroup> core_groups();
// The default groups that "core:default" gathers, in its stored order.
std::span<const std::string_view> core_default_members();

}  // namespace kv::config::permissions
