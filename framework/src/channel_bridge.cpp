#include "app_core.hpp"

#include <CHANNEL_BRIDGE_SCRIPT.hpp>

namespace kv::fw {
std::string_view channel_bridge_script() { return CHANNEL_BRIDGE_SCRIPT; }
}  // namespace kv::fw
