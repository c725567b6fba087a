// Application queries: identity from the application context, and the
// listener registry for application-level events.
#include "group_args.hpp"

#include <cstdlib>
#include <mutex>
#include <set>
#include <tuple>

namespace kv::fw {
namespace {

using groups::answer;

// The window framework's own version, distinct from the application's.
constexpr std::string_view kFrameworkVersion = "1.0.0";

class AppGroup final : public CommandGroup {
 public:
  std::string_view name() const override { return "app"; }

  bool handle(std::string_view command, Invoke& call) override {
    const auto& context = call.app()->context();
    if (command == "version") return answer(call, Json(context.config.version));
    if (command == "name") return answer(call, Json(context.config.product_name));
    if (command == "identifier") return answer(call, Json(context.config.identifier));
    if (command == "toolkit_version") return answer(call, Json(std::string(kFrameworkVersion)));
    if (command == "bundle_type") return answer(call, Json(bundle_type()));
    if (command == "supports_multiple_windows") return answer(call, Json(true));
    if (command == "register_listener") return listener(call, true);
    if (command == "remove_listener") return listener(call, false);
    return false;
  }

 private:
  // How the running copy was packaged: an AppImage sets APPIMAGE for the
  // program it starts; otherwise the application was installed from its package.
  static std::string bundle_type() {
    const char* appimage = std::getenv("APPIMAGE");
    return appimage && *appimage ? "appimage" : "deb";
  }

  // Application-level events (a mobile platform's back button, say) do not
  // occur on the desktop; a listener is recorded so that removing it is
  // answered truthfully, and it never fires.
  bool listener(Invoke& call, bool add) {
    auto event = call.string_arg("event");
    if (!event) return answer(call, std::unexpected(event.error()));
    auto handler = call.optional_u64("handler");
    if (!handler) return answer(call, std::unexpected(handler.error()));
    if (!*handler)
      return answer(call, std::unexpected(invalid_args_text("handler", call.command(),
                                                             missing_key_reason(call.command(), "handler"))));
    auto window = call.window();
    std::string label = window ? (*window)->label() : std::string();
    std::lock_guard lock(mutex_);
    auto key = std::make_tuple(label, *event, **handler);
    if (add) {
      listeners_.insert(std::move(key));
      return answer(call, Json(**handler));
    }
    if (listeners_.erase(key) == 0)
      return answer(call, std::unexpected("no listener " + std::to_string(**handler) + " for " + *event));
    return answer(call, Json(nullptr));
  }

  std::mutex mutex_;
  std::set<std::tuple<std::string, std::string, std::uint64_t>> listeners_;
};

}  // namespace

std::unique_ptr<CommandGroup> make_app_group() { return std::make_unique<AppGroup>(); }

}  // namespace kv::fw
