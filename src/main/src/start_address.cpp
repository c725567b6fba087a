#include <kv/platform_settings.hpp>
#include <kv/shell/startup_rules.hpp>
#include <kv/url/url.hpp>

#include <glib.h>

namespace kv::shell {

std::string choose_start_address(std::span<const std::string_view> args) {
  std::string panel(kv::settings::PANEL_ADDRESS);
  if (args.size() < 2) return panel;
  std::string_view arg = args[1];
  if (!g_utf8_validate(arg.data(), static_cast<gssize>(arg.size()), nullptr)) return panel;
  auto parsed = kv::url::parse(arg);
  auto panel_url = kv::url::parse(panel);
  if (!parsed || !panel_url) return panel;
  // The parser lower-cases the scheme and host and converts names to ASCII,
  // so the comparison is of hosts in their serialised form.
  if (parsed->scheme() != "https" || !parsed->has_host() || parsed->host() != panel_url->host()) return panel;
  return std::string(arg);
}

}  // namespace kv::shell
