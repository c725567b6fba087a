// The built-in command groups in the order they are registered.
#include "../command_group.hpp"

namespace kv::fw {

std::unique_ptr<CommandGroup> make_event_group();

namespace {

// A group the application registers whose commands are not offered here:
// every call is answered "Command CMD not found".
class UnofferedGroup final : public CommandGroup {
 public:
  explicit UnofferedGroup(std::string_view name) : name_(name) {}
  std::string_view name() const override { return name_; }
  bool handle(std::string_view, Invoke&) override { return false; }

 private:
  std::string_view name_;
};

}  // namespace

std::vector<std::unique_ptr<CommandGroup>> builtin_groups() {
  std::vector<std::unique_ptr<CommandGroup>> groups;
  groups.push_back(std::make_unique<UnofferedGroup>("path"));
  groups.push_back(make_event_group());
  groups.push_back(std::make_unique<UnofferedGroup>("window"));
  groups.push_back(std::make_unique<UnofferedGroup>("webview"));
  groups.push_back(std::make_unique<UnofferedGroup>("app"));
  groups.push_back(std::make_unique<UnofferedGroup>("resources"));
  groups.push_back(std::make_unique<UnofferedGroup>("image"));
  groups.push_back(std::make_unique<UnofferedGroup>("menu"));
  groups.push_back(std::make_unique<UnofferedGroup>("channel"));
  return groups;
}

}  // namespace kv::fw
