/*
 * Builds the address that hands a session over by ticket and, separately, reduces an address to
 * its path, query and fragment. Both query values are percent-encoded, so an & or # inside one
 * cannot end it early.
 */
#include <kv/signin/handoff_url.hpp>

#include <kv/platform_settings.hpp>

#include "../text.hpp"

namespace kv::signin {

std::string percent_encode_component(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that bytes from 0x80 up still shift to an index of 0 to 15; a space becomes %20.
  for (unsigned char c : text) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 0x0F];
    }
  }
  return out;
}

std::string session_handoff_url(std::string_view ticket, std::string_view next) {
  std::string url(kv::settings::PLATFORM_ORIGIN);
  url += "/api/sso/session?ticket=";
  url += percent_encode_component(ticket);
  url += "&next=";
  url += percent_encode_component(next);
  return url;
}

std::string path_of_url(std::string_view address) {
  address = text::trim_white_space(address);

  if (const auto scheme_end = address.find("://"); scheme_end != std::string_view::npos) {
    address.remove_prefix(scheme_end + 3);
  }
  const auto cut = address.find_first_of("/?#");
  std::string result;
  if (cut == std::string_view::npos) {
    result = "/";
  } else if (address[cut] == '/') {
    result = address.substr(cut);
  } else {
    // No path before the query or fragment: "host?a=1" gives "/?a=1".
    result = "/";
    result += address.substr(cut);
  }
  // Leading slashes shrink to one, since a browser reads // as the start of a host: "///a" becomes
  // "/a".
  std::size_t drop = 0;
  while (result.size() - drop > 1 && result.compare(drop, 2, "//") == 0) ++drop;
  return result.substr(drop);
}

}  // namespace kv::signin
