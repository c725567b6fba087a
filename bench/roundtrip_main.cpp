// Round-trip benchmark host: the application's own context and window
// "main" on the panel, plus one bare custom scheme that answers the same bytes
// as plugin:app|version with nothing in between. The page then times both
// from the same document. Built only as a benchmark; the shell never
// registers this scheme.
#include <kv/config/app_context.hpp>
#include <kv/fw/app.hpp>
#include <kv/platform_settings.hpp>

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kBareScheme = "kvbench";

// What the invoke channel answers for plugin:app|version: the JSON text of the
// version string.
std::string version_answer() { return "\"" + std::string(kv::config::APP_VERSION) + "\""; }

void answer_bare(WebKitURISchemeRequest* request, gpointer data) {
  const auto& body = *static_cast<const std::string*>(data);
  auto* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  auto* bytes = g_bytes_new(body.data(), body.size());
  auto* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  auto* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_response_set_content_type(response, "application/json");
  auto* out = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(out, "Content-Type", "application/json");
  soup_message_headers_append(out, "Access-Control-Allow-Origin", origin ? origin : "*");
  soup_message_headers_append(out, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, out);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void register_bare_scheme() {
  auto* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, kBareScheme, answer_bare, new std::string(version_answer()),
                                         [](gpointer p) { delete static_cast<std::string*>(p); });
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kBareScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kBareScheme);
}

}  // namespace

int main(int argc, char** argv) {
  std::string address = argc > 1 ? argv[1] : std::string(kv::settings::PANEL_ADDRESS);
  auto context = kv::config::build_app_context(kv::config::EmbeddedAssetTable::built_in());
  auto app = kv::fw::App::build(std::move(context), [](kv::fw::Invoke&&) { return false; },
                                [address](const kv::fw::AppHandle& handle) -> std::expected<void, std::string> {
                                  register_bare_scheme();
                                  kv::fw::WindowDesc main;
                                  main.label = "main";
                                  main.address = address;
                                  main.title = "round-trip benchmark";
                                  auto window = handle.build_window(std::move(main));
                                  if (!window) return std::unexpected(window.error());
                                  return {};
                                });
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().c_str());
    return 1;
  }
  app->run();
}
