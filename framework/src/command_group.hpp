#pragma once
// A built-in command group: "plugin:NAME|CMD" keys are routed to it.
#include <kv/fw/invoke.hpp>

#include <memory>
#include <string_view>
#include <vector>

namespace kv::fw {

class CommandGroup {
 public:
  virtual ~CommandGroup() = default;
  virtual std::string_view name() const = 0;
  // False when the group has no such command; the call is then answered
  // "Command CMD not found" by the router.
  virtual bool handle(std::string_view command, Invoke& call) = 0;
};

// The built-in groups, in registration order.
std::vector<std::unique_ptr<CommandGroup>> builtin_groups();

}  // namespace kv::fw
