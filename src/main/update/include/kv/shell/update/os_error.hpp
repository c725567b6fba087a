#pragma once

#include <string>

namespace kv::shell::update {

// "Permission denied (os error 13)": the system's description of an errno value and the value.
[[nodiscard]] std::string os_error_text(int code);

}  // namespace kv::shell::update
