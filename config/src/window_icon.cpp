#include <kv/config/app_context.hpp>

#include <WINDOW_ICON_RGBA.hpp>

namespace kv::config {

kv::fw::RgbaIcon default_window_icon() {
  static_assert(WINDOW_ICON_RGBA.size() == 32 * 32 * 4);
  return {{reinterpret_cast<const std::uint8_t*>(WINDOW_ICON_RGBA.data()), WINDOW_ICON_RGBA.size()}, 32, 32};
}

}  // namespace kv::config
