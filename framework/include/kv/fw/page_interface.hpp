#pragma once
// The framework's page-side interface: the script that gives every page its
// invoke function. The application lists it among its global scripts; the
// framework fills in the names of the application's context.
#include <string_view>

namespace kv::fw {
std::string_view page_interface_script();
}
