/*
 * Hands the IPC_SCRIPT text to callers as a string view.
 */
#include <kv/fw/page_interface.hpp>

#include <IPC_SCRIPT.hpp>

namespace kv::fw {
std::string_view page_interface_script() { return IPC_SCRIPT; }
}  // namespace kv::fw
