// Who the application is: its configuration and package details.
#include <kv/config/app_context.hpp>

#include <cstdio>
#include <cstdlib>

namespace kv::config {

kv::fw::ApplicationConfig application_config() {
  kv::fw::ApplicationConfig c;
  c.product_name = PRODUCT_NAME;
  c.version = APP_VERSION;
  c.identifier = APP_IDENTIFIER;
  c.frontend_dir = "../dist-stub";
  c.bundle_icons = {"desktop-icons/32x32.png", "desktop-icons/128x128.png", "desktop-icons/128x128@2x.png",
                    "desktop-icons/icon.png", "desktop-icons/icon.ico"};
  c.csp = std::nullopt;
  c.freeze_prototype = false;
  c.global_interface = true;
  return c;
}

kv::fw::ChannelNames channel_names() { return {"__KOLVA_IPC__", "kvipc", "kvapp"}; }

kv::fw::PackageDetails package_details() {
  auto version = kv::fw::SemVer::parse(APP_VERSION);
  if (!version) {
    // A constant of the build that does not parse: no partial context.
    std::fprintf(stderr, "invalid package version: %s\n", version.error().c_str());
    std::abort();
  }
  return {std::string(PRODUCT_NAME), *version, "Kolva", "Kolva desktop standalone \u2014 plotweaver",
          "kolva_plotweaver"};
}

}  // namespace kv::config
