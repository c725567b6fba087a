// The application's own local pages, packed at build time. Its own unit, so
// that a test binary can link another table.
#include <kv/config/embedded_assets.hpp>

#include <packed_assets.hpp>

namespace kv::config {

EmbeddedAssetTable EmbeddedAssetTable::built_in() { return from_packed(generated::kPackedAssets); }

}  // namespace kv::config
