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

// The shell's own commands, in the order their permissions are listed.
std::span<const std::string_view> shell_commands();
// The nine core groups, in the order of their manifest names.
std::span<const CoreGroup> core_groups();
// The default groups that "core:default" gathers, in its stored order.
std::span<const std::string_view> core_default_members();

}  // namespace kv::config::permissions
