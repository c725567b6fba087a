/*
 * Decides whether a web view shows the panel, by comparing its parsed address with the configured
 * one; an address that cannot be read counts as no.
 */
#include <kv/platform_settings.hpp>
#include <kv/shell/shell.hpp>
#include <kv/url/url.hpp>

namespace kv::shell {

bool is_own_panel_page(const kv::fw::Webview& webview) {
  auto panel = kv::url::parse(kv::settings::PANEL_ADDRESS);
  if (!panel) return false;
  auto current = webview.current_url();
  if (!current) return false;
  auto url = kv::url::parse(*current);
  if (!url || url->scheme() != "https" || !url->has_host() || url->host() != panel->host()) return false;
  // Windows made by open_window can show the same host under other labels, and those are refused
  // here.
  return webview.label() == "main";
}

}  // namespace kv::shell
