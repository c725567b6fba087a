// Compile-time checks of the embedded page script: the platform's domain was
// filled in, and no configure placeholder slipped through.
#include <BRIDGE_SCRIPT.hpp>
#include <kv/platform_settings.hpp>

#include <cstddef>

namespace {

// Index-based on purpose: the library's find does not stay a constant
// expression in sanitizer builds.
constexpr bool contains(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    std::size_t j = 0;
    while (j < part.size() && text[i + j] == part[j]) ++j;
    if (j == part.size()) return true;
  }
  return false;
}

static_assert(!kv::scripts::BRIDGE_SCRIPT.empty());
static_assert(!contains(kv::scripts::BRIDGE_SCRIPT, "'@KV_"),
              "the page script still holds a configure placeholder");
static_assert(contains(kv::scripts::BRIDGE_SCRIPT, kv::settings::PLATFORM_DOMAIN),
              "the page script lacks the platform's domain");

}  // namespace
