// Lookup and on-request decompression of the embedded pages.
#include "config/asset_map.hpp"

#include <algorithm>

#include <brotli/decode.h>

namespace tovik::config {

namespace detail {
// Defined in the generated table.
std::span<const AssetEntry> embedded_asset_entries();
}  // namespace detail

// Sorts the table once by key so that find can search it by halves; nothing adds entries later.
// resolve chooses a key and decode unpacks it into a new string on every call, so no decompressed
// page is kept. Entries only view their key and bytes, so that data must outlive the map.
AssetMap::AssetMap(std::vector<AssetEntry> entries) : entries_(std::move(entries)) {
  std::sort(entries_.begin(), entries_.end(),
            [](const AssetEntry& a, const AssetEntry& b) { return a.key < b.key; });
}

const AssetEntry* AssetMap::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  // The search stops at the first key not below the one asked for: "/b" among "/a" and "/c" lands
  // on "/c", hence the equality test.
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

Result<std::string> AssetMap::decode(std::string_view key) const {
  const AssetEntry* entry = find(key);
  if (entry == nullptr) return fail("asset not found: " + std::string(key));
  std::string out(entry->size, '\0');
  std::size_t decoded = out.size();
  // decoded goes in as the buffer's capacity and comes back as the bytes written, so output
  // shorter than the recorded size is an error too.
  auto status = BrotliDecoderDecompress(entry->compressed.size(), entry->compressed.data(), &decoded,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry->size) {
    return fail("decode asset " + std::string(key) + ": corrupt brotli data");
  }
  return out;
}

Result<Asset> AssetMap::resolve(std::string_view path) const {
  // An unknown path is therefore no error; resolve fails only when the chosen entry cannot be
  // decoded or the index itself is absent.
  std::string_view key = find(path) != nullptr ? path : kIndexKey;
  auto bytes = decode(key);
  if (!bytes) return std::unexpected(bytes.error());
  return Asset{std::string(key), std::move(*bytes)};
}

std::vector<std::string_view> AssetMap::keys() const {
  std::vector<std::string_view> out;
  out.reserve(entries_.size());
  for (const auto& e : entries_) out.push_back(e.key);
  return out;
}

const AssetMap& embedded_assets() {
  static const AssetMap map = [] {
    auto entries = detail::embedded_asset_entries();
    return AssetMap(std::vector<AssetEntry>(entries.begin(), entries.end()));
  }();
  return map;
}

}  // namespace tovik::config
