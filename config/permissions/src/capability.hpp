#pragma once
// The application's one capability and its resolution into command grants.
#include <kv/fw/acl/command_authority.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace kv::config::permissions {

struct Capability {
  bool local = false;
  std::vector<std::string> remote_origins;  // pattern texts, in grant order
  std::vector<std::string> windows;         // label pattern texts
  std::vector<std::string> webviews;
  // "manifest:identifier" references; a bare identifier names a permission
  // of the application's own manifest.
  std::vector<std::string> permissions;
};

inline constexpr std::string_view kAppManifest = "__app-acl__";

Capability shell_capability();
kv::fw::acl::Manifests build_manifests();

// Compiles the capability's patterns once and grants every command its
// permissions resolve to. Aborts, after a line on standard error, on a
// pattern that does not compile or a reference that names nothing.
kv::fw::acl::CommandAuthority resolve(kv::fw::acl::Manifests manifests, const Capability& cap);

}  // namespace kv::config::permissions
