#pragma once
// One grant of a command: to which callers, in which windows and web views,
// under which scope.
#include <kv/fw/acl/label_pattern.hpp>
#include <kv/fw/acl/remote_pattern.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kv::fw::acl {

// The application's own pages: its embedded pages and its custom schemes.
struct LocalOrigin {};
// Pages whose address a compiled pattern matches. Patterns are immutable and
// shared between grants.
struct RemoteOrigin {
  std::shared_ptr<const RemotePattern> pattern;
};
using CallerOrigin = std::variant<LocalOrigin, RemoteOrigin>;

using ScopeKey = std::uint64_t;

struct CommandGrant {
  CallerOrigin origin;
  std::vector<std::shared_ptr<const LabelPattern>> windows;
  std::vector<std::shared_ptr<const LabelPattern>> webviews;
  std::optional<ScopeKey> scope;
};

using GrantList = std::vector<CommandGrant>;
// Keyed by command key: a shell command's bare name, or
// "plugin:" + group + "|" + command.
using CommandGrants = std::map<std::string, GrantList, std::less<>>;

}  // namespace kv::fw::acl
