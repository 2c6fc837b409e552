// The pet's clickable shape as the pet page last reported it: a hit band and a
// 64 x 48 hit mask, both absent until the page sends them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace tovik::hooks {

// Physical pixels relative to the pet window.
struct HitBand {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool operator==(const HitBand&) const = default;
};

inline constexpr std::size_t kHitMaskColumns = 64;
inline constexpr std::size_t kHitMaskRows = 48;
inline constexpr std::size_t kHitMaskBytes = kHitMaskColumns * kHitMaskRows;

// Row by row; a non-zero byte is opaque.
using HitMask = std::array<std::uint8_t, kHitMaskBytes>;

struct PetHitRegion {
  std::optional<HitBand> band;
  std::optional<HitMask> mask;
};

}  // namespace tovik::hooks
