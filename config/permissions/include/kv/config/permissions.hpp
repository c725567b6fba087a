#pragma once
// The application's permission set: its own command permissions, the
// framework's core permission sets, and the one capability that grants them,
// resolved into the table the framework checks every call against.
#include <kv/fw/acl/command_authority.hpp>

namespace kv::config {

// Builds the eleven manifests and the resolved grants. A pattern that does not
// compile, or a permission that names nothing, is a fault of the build: the
// reason goes to standard error and the process aborts.
kv::fw::acl::CommandAuthority build_command_authority();

}  // namespace kv::config
