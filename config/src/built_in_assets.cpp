// The application's own local pages, packed at build time. Its own unit, so
// that a test binary can link another table.
#include <kv/config/embedded_assets.hpp>

#include <packed_assets.hpp>

namespace kv::config {

EmbeddedAssetTable EmbeddedAssetTable::built_in() {
  std::vector<EmbeddedAsset> entries;
  for (const auto& a : generated::kPackedAssets) entries.push_back({a.path, {a.data, a.size}});
  return EmbeddedAssetTable(std::move(entries));
}

}  // namespace kv::config
