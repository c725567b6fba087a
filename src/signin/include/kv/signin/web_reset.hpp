#pragma once
#include <kv/fw/window.hpp>

#include <string>

namespace kv::signin {

// Clears all website data of the web view, then loads the address once the
// data is gone, so the new page never goes out with the old session's
// cookies. True when the request reached the main thread.
bool clear_then_load(kv::fw::Webview& webview, std::string address);

}  // namespace kv::signin
