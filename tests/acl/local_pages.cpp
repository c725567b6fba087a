// The local pages of the test shells: the application's own, and a page that
// runs calls from the app scheme.
#include <kv/config/embedded_assets.hpp>

#include <acl_local_pages.hpp>

namespace kv::config {

EmbeddedAssetTable EmbeddedAssetTable::built_in() {
  std::vector<EmbeddedAsset> entries;
  for (const auto& a : acl_local::kPackedAssets) entries.push_back({a.path, {a.data, a.size}});
  return EmbeddedAssetTable(std::move(entries));
}

}  // namespace kv::config
