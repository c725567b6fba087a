#pragma once
// A caller's origin ("scheme://host[:port]") as the permission check compares
// it: a view into the caller's parsed address, whose text starts with it.
#include <kv/url/url.hpp>

#include <cstddef>
#include <string_view>

namespace kv::fw::acl {

struct SerialisedOrigin {
  const char* data = nullptr;
  std::size_t size = 0;  // 0: the address has no such form
  // The size, or 0 when the origin names a port: a host-suffix pattern only
  // matches the scheme's default port.
  std::size_t size_without_port = 0;

  // Empty when the address has no host or carries a user name or password
  // before it: the patterns then read the address's parts.
  static SerialisedOrigin of(const kv::url::Url& address) noexcept {
    SerialisedOrigin o;
    const std::string_view host = address.host();
    if (host.empty() || host.data()[-1] != '/') return o;  // "...@host"
    // The path starts right after the host and port.
    o.data = address.href().data();
    o.size = static_cast<std::size_t>(address.pathname().data() - o.data);
    o.size_without_port = address.port() ? 0 : o.size;
    return o;
  }
};

}  // namespace kv::fw::acl
