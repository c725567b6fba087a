#pragma once
// The application's local pages, fixed when it is built and stored
// Brotli-compressed; a page is decompressed each time it is served.
#include <kv/fw/app_context.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv::config {

struct EmbeddedAsset {
  std::string_view path;
  std::span<const std::uint8_t> brotli;
};

class EmbeddedAssetTable final : public kv::fw::AssetProvider {
 public:
  // The table built into the application.
  static EmbeddedAssetTable built_in();
  // A table of pages packed at build time (path, data, size), sorted by path.
  template <typename Packed>
  static EmbeddedAssetTable from_packed(const Packed& packed) {
    std::vector<EmbeddedAsset> entries;
    for (const auto& a : packed) entries.push_back({a.path, {a.data, a.size}});
    return EmbeddedAssetTable(std::move(entries));
  }
  // Entries must be sorted by path.
  explicit EmbeddedAssetTable(std::vector<EmbeddedAsset> entries) : entries_(std::move(entries)) {}

  std::optional<std::string> get(std::string_view path) const override;
  std::vector<std::string> list() const override;
  std::vector<std::string> csp_hashes(std::string_view path) const override;
  // The stored bytes, as built (compressed).
  std::optional<std::span<const std::uint8_t>> stored(std::string_view path) const;

 private:
  std::vector<EmbeddedAsset> entries_;
};

// Decompresses a Brotli stream; nothing when it is not valid.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data);

}  // namespace kv::config
