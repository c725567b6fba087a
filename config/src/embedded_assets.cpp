#include <kv/config/embedded_assets.hpp>

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace kv::config {

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> data) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;
  std::string out;
  const uint8_t* next_in = data.data();
  size_t avail_in = data.size();
  for (;;) {
    uint8_t buf[4096];
    uint8_t* next_out = buf;
    size_t avail_out = sizeof buf;
    auto r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
    if (r == BROTLI_DECODER_RESULT_SUCCESS) return out;
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    return std::nullopt;  // corrupt or truncated
  }
}

std::optional<std::span<const std::uint8_t>> EmbeddedAssetTable::stored(std::string_view path) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == entries_.end() || it->path != path) return std::nullopt;
  return it->brotli;
}

std::optional<std::string> EmbeddedAssetTable::get(std::string_view path) const {
  auto packed = stored(path);
  if (!packed) return std::nullopt;
  return brotli_decompress(*packed);
}

std::vector<std::string> EmbeddedAssetTable::list() const {
  std::vector<std::string> out;
  for (const auto& e : entries_) out.emplace_back(e.path);
  return out;
}

std::vector<std::string> EmbeddedAssetTable::csp_hashes(std::string_view) const { return {}; }

}  // namespace kv::config
