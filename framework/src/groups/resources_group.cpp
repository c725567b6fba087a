// Resources that a command hands to a page by id. The framework hands out
// none, so every id is unknown and closing it says so.
#include "group_args.hpp"

namespace kv::fw {
namespace {

using groups::answer;

class ResourcesGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "resources"; }

  bool handle(std::string_view command, Invoke& call) override {
    if (command != "close") return false;
    auto rid = call.optional_u64("rid");
    if (!rid) return answer(call, std::unexpected(rid.error()));
    if (!*rid)
      return answer(call, std::unexpected(invalid_args_text("rid", call.command(),
                                                             missing_key_reason(call.command(), "rid"))));
    return answer(call, std::unexpected("resource id " + std::to_string(**rid) + " is invalid"));
  }
};

}  // namespace

std::unique_ptr<CommandGroup> make_resources_group() { return std::make_unique<ResourcesGroup>(); }

}  // namespace kv::fw
