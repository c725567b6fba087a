#pragma once
// The application context the shell hands the framework: built once, at
// start, from constants of the build.
#include <kv/config/embedded_assets.hpp>
#include <kv/fw/app_context.hpp>

namespace kv::config {

inline constexpr std::string_view PRODUCT_NAME = "Kolva-plotweaver";
inline constexpr std::string_view APP_VERSION = "1.0.0";
inline constexpr std::string_view APP_IDENTIFIER = "qz.kolva.desktop.plotweaver";

kv::fw::ApplicationConfig application_config();
// The page interface's global and the schemes of the command channel and
// of the local pages, as pages and the shell's page script know them.
kv::fw::ChannelNames channel_names();
kv::fw::PackageDetails package_details();
// The 32 x 32 default window icon.
kv::fw::RgbaIcon default_window_icon();

kv::fw::AppContext build_app_context(EmbeddedAssetTable assets);

}  // namespace kv::config
