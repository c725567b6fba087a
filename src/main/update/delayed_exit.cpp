/*
 * Sleeps on a detached thread and then calls the action, so the caller returns at once and keeps
 * no handle to join or cancel it.
 */
#include "kv/shell/update/delayed_exit.hpp"

#include <system_error>
#include <thread>

#include "kv/shell/update/os_error.hpp"

namespace kv::shell::update {

std::expected<void, std::string> run_after(std::chrono::milliseconds delay, std::function<void()> action) {
    try {
        std::thread([delay, action = std::move(action)] {
            std::this_thread::sleep_for(delay);
            // Calling an empty function would throw on this thread and end the process.
            if (action) action();
        }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(os_error_text(e.code().value()));
    }
    return {};
}

}  // namespace kv::shell::update
