// The local pages of the test shells: the application's own, and a page that
// runs calls from the app scheme.
#include <kv/config/embedded_assets.hpp>

#include <acl_local_pages.hpp>

namespace kv::config {

EmbeddedAssetTable EmbeddedAssetTable::built_in() { return from_packed(acl_local::kPackedAssets); }

}  // namespace kv::config
