#include <kv/config/app_context.hpp>
#include <kv/config/permissions.hpp>
#include <kv/fw/page_interface.hpp>

namespace kv::config {

kv::fw::AppContext build_app_context(EmbeddedAssetTable assets) {
  kv::fw::AppContext context;
  context.config = application_config();
  context.names = channel_names();
  context.package = package_details();
  context.default_window_icon = default_window_icon();
  context.authority = build_command_authority();
  context.assets = std::make_unique<EmbeddedAssetTable>(std::move(assets));
  context.global_scripts = std::vector<std::string_view>{kv::fw::page_interface_script()};
  return context;
}

}  // namespace kv::config
