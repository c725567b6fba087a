#pragma once
#include <kv/fw/window.hpp>

#include <memory>
#include <string>

namespace kv::signin {

// Acts once on a sign-out marker newer than LAST_SIGNED_OUT_AT: clears the
// window's website data and loads the start address. True while the window
// can still be reached.
bool check_signed_out_elsewhere(kv::fw::Window& window, const std::string& start_address);

// The watcher thread's body: every 1.5 s (sleeping first) until the check
// answers false.
void watch_shared_signin(std::shared_ptr<kv::fw::Window> window, std::string start_address);

// Runs the check when the window gains focus; every other event is ignored.
void on_main_window_event(kv::fw::Window& window, const std::string& start_address,
                          const kv::fw::WindowEvent& event);

// Installs the focus listener on window "main" and starts the detached
// watcher thread, each with its own copy of the start address.
void install_signout_watch(const std::shared_ptr<kv::fw::Window>& window, const std::string& start_address);

}  // namespace kv::signin
