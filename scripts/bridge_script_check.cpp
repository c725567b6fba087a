// Compile-time checks of the embedded page script: the platform's domain was
// filled in, and no configure placeholder slipped through.
#include <BRIDGE_SCRIPT.hpp>
#include <kv/platform_settings.hpp>

namespace {
constexpr std::string_view kPlaceholderStart = "'@KV_";
static_assert(!kv::scripts::BRIDGE_SCRIPT.empty());
static_assert(kv::scripts::BRIDGE_SCRIPT.find(kPlaceholderStart) == std::string_view::npos,
              "the page script still holds a configure placeholder");
static_assert(kv::scripts::BRIDGE_SCRIPT.find(kv::settings::PLATFORM_DOMAIN) !=
                  std::string_view::npos,
              "the page script lacks the platform's domain");
}  // namespace
