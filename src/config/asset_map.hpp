// The table of the built pages stored inside the executable: each file's path
// within the built application ("/index.html") to its brotli-compressed bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tovik::config {

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
  std::size_t size = 0;  // bytes once decompressed
};

// What a request for a path is answered with.
struct Asset {
  std::string key;   // the key that answered: the path itself, or "/index.html"
  std::string bytes; // decompressed
};

class AssetMap {
 public:
  AssetMap() = default;
  explicit AssetMap(std::vector<AssetEntry> entries);

  // Exact key, no normalising.
  const AssetEntry* find(std::string_view key) const;
  Result<std::string> decode(std::string_view key) const;
  // The file at `path`, or index.html for a path the table does not hold.
  Result<Asset> resolve(std::string_view path) const;

  std::vector<std::string_view> keys() const;
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<AssetEntry> entries_;  // sorted by key
};

inline constexpr std::string_view kIndexKey = "/index.html";

// The pages embedded at build time (the built page folder, or the fallback
// fixture when the pages were not built).
const AssetMap& embedded_assets();

}  // namespace tovik::config
