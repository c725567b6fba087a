// The channel bridge as it runs once a request on the invoke scheme has
// failed: on the fallback message handler from the first call on.
#include <CHANNEL_BRIDGE_SCRIPT.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kv::fw {

std::string_view channel_bridge_script() {
  static const std::string script = [] {
    std::string text(CHANNEL_BRIDGE_SCRIPT);
    constexpr std::string_view from = "var fallback = false;";
    auto at = text.find(from);
    if (at == std::string::npos) {
      std::fprintf(stderr, "the channel bridge has no fallback switch\n");
      std::abort();
    }
    text.replace(at, from.size(), "var fallback = true;");
    return text;
  }();
  return script;
}

}  // namespace kv::fw
