// Events between pages and the native side: a page listens only through the
// permission-checked listen command, so only admitted pages receive events.
#include "../app_core.hpp"

#include <kv/fw/main_queue.hpp>

namespace kv::fw {
namespace {

class EventGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "event"; }

  bool handle(std::string_view command, Invoke& call) override {
    if (command == "listen") return listen(call);
    if (command == "unlisten") return unlisten(call);
    if (command == "emit") return emit(call, false);
    if (command == "emit_to") return emit(call, true);
    return false;
  }

 private:
  static std::shared_ptr<WindowCore> caller_core(Invoke& call) {
    auto window = call.window();
    return window ? (*window)->core() : nullptr;
  }

  bool listen(Invoke& call) {
    auto event = call.string_arg("event");
    if (!event) return answer(call, std::unexpected(event.error()));
    auto handler = call.optional_u64("handler");
    if (!handler) return answer(call, std::unexpected(handler.error()));
    if (!*handler) return answer(call, std::unexpected(invalid_args_text("handler", call.command(),
                                                                            missing_key_reason(call.command(), "handler"))));
    auto core = caller_core(call);
    if (!core) return answer(call, std::unexpected(std::string("window is gone")));
    core->page_listeners.emplace(*event, **handler);
    return answer(call, Json(**handler));
  }

  bool unlisten(Invoke& call) {
    auto event = call.string_arg("event");
    if (!event) return answer(call, std::unexpected(event.error()));
    auto id = call.optional_u64("eventId");
    if (!id) return answer(call, std::unexpected(id.error()));
    if (auto core = caller_core(call); core && *id) {
      auto [first, last] = core->page_listeners.equal_range(*event);
      for (auto it = first; it != last; ++it)
        if (it->second == **id) {
          core->page_listeners.erase(it);
          break;
        }
    }
    return answer(call, Json(nullptr));
  }

  bool emit(Invoke& call, bool targeted) {
    auto event = call.string_arg("event");
    if (!event) return answer(call, std::unexpected(event.error()));
    auto payload = call.optional_json("payload");
    if (!payload) return answer(call, std::unexpected(payload.error()));
    Json value = payload->value_or(Json(nullptr));
    if (targeted) {
      auto target = call.optional_json("target");
      if (!target) return answer(call, std::unexpected(target.error()));
      std::string label;
      if (*target && (*target)->is_string()) label = (*target)->get<std::string>();
      if (*target && (*target)->is_object() && (*target)->contains("label") && (**target)["label"].is_string())
        label = (**target)["label"].get<std::string>();
      call.app()->emit_to(label, *event, value);
    } else {
      call.app()->emit(*event, value);
    }
    return answer(call, Json(nullptr));
  }

  static bool answer(Invoke& call, CommandResult result) {
    call.resolve(std::move(result));
    return true;
  }
};

}  // namespace

std::unique_ptr<CommandGroup> make_event_group() { return std::make_unique<EventGroup>(); }

}  // namespace kv::fw
