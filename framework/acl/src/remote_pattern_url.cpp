/*
 * Splits a parsed URL into the parts the matcher compares; a missing query or fragment becomes
 * empty text, so absent and empty match alike.
 */
#include <kv/fw/acl/remote_pattern.hpp>
#include <kv/url/url.hpp>

namespace kv::fw::acl {

bool RemotePattern::matches(const kv::url::Url& address) const noexcept {
  return matches(AddressParts{
      .scheme = address.scheme(),
      .host = address.host(),
      .port = address.port(),
      .pathname = address.pathname(),
      .query = address.query().value_or(std::string_view{}),
      .fragment = address.fragment().value_or(std::string_view{}),
  });
}

}  // namespace kv::fw::acl
