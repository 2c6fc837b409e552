// The pet's clickable shape as the pet page last reported it: a hit band (the
// animation's bounding rectangle) and a 64 x 48 hit mask stretched over it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/types.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::core {

struct InputState;

// Physical pixels relative to the pet window's outer top-left corner; a point is
// inside when x <= px < x + width and y <= py < y + height.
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

// Row by row from the top, each row from the left; a non-zero byte is solid.
using HitMask = std::array<std::uint8_t, kHitMaskBytes>;

struct PetHitRegion {
  std::optional<HitBand> band;
  std::optional<HitMask> mask;  // consulted only while a band is present
};

// The command argument "band": an object {x, y, width, height} or an array of
// four integers; null clears. The error is the JSON reader's refusal.
Result<std::optional<HitBand>> read_hit_band(const support::json::Value& value);

// Both answer "poisoned lock: another task failed inside" when the region's
// holder failed, and leave the earlier value in place on every error.
Status set_pet_hit_band(InputState& state, std::optional<HitBand> band);
Status set_pet_hit_mask(InputState& state, const std::optional<std::string>& mask_base64);

// Whether the screen point lands on the pet; on a hit, the point relative to the
// pet window. Runs inside the mouse hook and never waits: a busy or poisoned
// region lock is a miss.
std::optional<platform::Point> hit_test_pet(InputState& state, platform::Point screen);

// The band-and-mask test on a window-relative point, without any lock.
bool hit_region_contains(const PetHitRegion& region, std::int32_t window_width,
                         std::int32_t window_height, std::int64_t rx, std::int64_t ry);

}  // namespace tovik::core
