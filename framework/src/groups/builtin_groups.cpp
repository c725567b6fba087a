// The built-in command groups in the order they are registered.
#include "../command_group.hpp"

namespace kv::fw {

std::unique_ptr<CommandGroup> make_path_group();
std::unique_ptr<CommandGroup> make_event_group();
std::unique_ptr<CommandGroup> make_window_group();
std::unique_ptr<CommandGroup> make_webview_group();
std::unique_ptr<CommandGroup> make_app_group();
std::unique_ptr<CommandGroup> make_resources_group();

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
  groups.push_back(make_path_group());
  groups.push_back(make_event_group());
  groups.push_back(make_window_group());
  groups.push_back(make_webview_group());
  groups.push_back(make_app_group());
  groups.push_back(make_resources_group());
  groups.push_back(std::make_unique<UnofferedGroup>("image"));
  groups.push_back(std::make_unique<UnofferedGroup>("menu"));
  groups.push_back(std::make_unique<UnofferedGroup>("channel"));
  return groups;
}

}  // namespace kv::fw
