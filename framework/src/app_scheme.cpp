// The application's own pages, served from the embedded asset table.
#include "app_core.hpp"
#include "scheme_handler.hpp"

namespace kv::fw {
namespace {

std::string_view mime_type(std::string_view path) {
  auto ends = [&](std::string_view s) { return path.size() >= s.size() && path.substr(path.size() - s.size()) == s; };
  if (ends(".html") || ends(".htm")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".json")) return "application/json";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

class AppPageHandler final : public SchemeHandler {
 public:
  explicit AppPageHandler(const AppCore& app) : app_(app) {}

  void handle(WebKitURISchemeRequest* request) override {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") path = "/index.html";
    const char* host_uri = webkit_uri_scheme_request_get_uri(request);
    std::string_view uri = host_uri ? host_uri : "";
    bool on_localhost = on_local_origin(app_, uri);
    std::optional<std::string> body;
    if (on_localhost && app_.context.assets) body = app_.context.assets->get(path);
    if (!body) {
      respond(request, 404, "text/plain", "not found");
      return;
    }
    std::vector<Header> headers;
    if (app_.context.config.csp) headers.push_back({"Content-Security-Policy", *app_.context.config.csp});
    respond(request, 200, mime_type(path), std::move(*body), headers);
  }

 private:
  const AppCore& app_;
};

}  // namespace

const std::string& local_origin(const AppCore& app) { return app.local_origin; }

bool on_local_origin(const AppCore& app, std::string_view address) {
  const std::string& local = app.local_origin;
  return address.size() > local.size() && address.starts_with(local) && address[local.size()] == '/';
}

void install_app_scheme(AppCore& app) {
  const std::string& scheme = app.context.names.app_scheme;
  register_scheme(app.web_context.get(), scheme, std::make_unique<AppPageHandler>(app));
  auto* security = webkit_web_context_get_security_manager(app.web_context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace kv::fw
