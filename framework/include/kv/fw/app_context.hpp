#pragma once
// Everything the application fixes before the framework starts: identity,
// the names pages see, packaging details, the window icon, the permission
// set, the local pages and the page scripts put into every page.
#include <kv/base/semver.hpp>
#include <kv/fw/acl/command_authority.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::fw {

// The semantic version of the shared base library, under the framework's name.
using SemVer = kv::base::SemVer;

struct ApplicationConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dir;
  std::vector<std::string> bundle_icons;
  std::optional<std::string> csp;
  bool freeze_prototype = false;
  bool global_interface = true;
};

struct PackageDetails {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string code_name;
};

// Raw pixels, four bytes per pixel (R, G, B, A), rows top to bottom.
struct RgbaIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The application's local pages, served on the app scheme.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // The page's bytes, decompressed; nothing for a path that is not in the table.
  virtual std::optional<std::string> get(std::string_view path) const = 0;
  virtual std::vector<std::string> list() const = 0;
  virtual std::vector<std::string> csp_hashes(std::string_view path) const = 0;
  virtual void setup() const {}
};

// The names pages see, chosen by the application: the global that holds the
// page interface, the scheme of the command channel and the scheme of the
// application's local pages (served on its host "localhost").
struct ChannelNames {
  std::string interface_global;
  std::string ipc_scheme;
  std::string app_scheme;
};

struct AppContext {
  ApplicationConfig config;
  ChannelNames names;
  PackageDetails package;
  std::optional<RgbaIcon> default_window_icon;
  acl::CommandAuthority authority;
  std::unique_ptr<AssetProvider> assets;
  // Scripts put into the top frame of every page at document start, in this
  // order, before the window's own scripts.
  std::optional<std::vector<std::string_view>> global_scripts;
};

}  // namespace kv::fw
