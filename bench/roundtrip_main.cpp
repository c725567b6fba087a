// Round-trip benchmark host: the application's own context and window
// "main" on the panel, plus one bare custom scheme that answers the same bytes
// as plugin:app|version with nothing in between. The page then times both
// from the same document. Built only as a benchmark; the shell never
// registers this scheme.
#include <kv/bench/bare_scheme.hpp>
#include <kv/config/app_context.hpp>
#include <kv/fw/app.hpp>
#include <kv/platform_settings.hpp>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kBareScheme = "kvbench";

// What the invoke channel answers for plugin:app|version: the JSON text of the
// version string.
std::string version_answer() { return "\"" + std::string(kv::config::APP_VERSION) + "\""; }

void answer_bare(WebKitURISchemeRequest* request, gpointer data) {
  kv::bench::answer_json(request, 200, *static_cast<const std::string*>(data));
}

void register_bare_scheme() {
  kv::bench::register_bare_scheme(kBareScheme, answer_bare, new std::string(version_answer()),
                                  [](gpointer p) { delete static_cast<std::string*>(p); });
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
