// Camera, microphone and location only for the panel's own pages.
#include <kv/shell/shell.hpp>
#include <kv/url/url.hpp>

#include <webkit2/webkit2.h>

namespace kv::shell {

bool permission_allowed(const char* current_url, const std::string* policy_host, PermissionKind kind) {
  if (!current_url || !policy_host) return false;
  auto url = kv::url::parse(current_url);
  if (!url || !url->has_host() || url->host() != *policy_host) return false;
  // Over plain http anyone on the network can change the page, so it gets
  // no camera, microphone or location even on the panel's host.
  if (url->scheme() != "https") return false;
  return kind == PermissionKind::Geolocation || kind == PermissionKind::UserMedia;
}

namespace {

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  auto kind = PermissionKind::Other;
  GType type = G_OBJECT_TYPE(request);
  if (g_type_is_a(type, webkit_geolocation_permission_request_get_type())) kind = PermissionKind::Geolocation;
  if (g_type_is_a(type, webkit_user_media_permission_request_get_type())) kind = PermissionKind::UserMedia;
  if (permission_allowed(webkit_web_view_get_uri(view), static_cast<const std::string*>(data), kind))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

}  // namespace

void connect_permission_policy(WebKitWebView* view, std::optional<std::string> policy_host) {
  // Each connection owns its copy of the host, freed with the handler.
  auto* host = policy_host ? new std::string(std::move(*policy_host)) : nullptr;
  g_signal_connect_data(view, "permission-request", G_CALLBACK(on_permission_request), host,
                        [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags{});
}

}  // namespace kv::shell
