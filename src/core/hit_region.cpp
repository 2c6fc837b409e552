// The hit band and mask commands and the hit test of the mouse hook. Band and
// rectangle arithmetic is done in 64 bits so that no page value can overflow it.
#include "core/hit_region.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "core/input_state.hpp"
#include "support/base64.hpp"

namespace tovik::core {

namespace json = support::json;

Result<std::optional<HitBand>> read_hit_band(const json::Value& value) {
  if (value.is_null()) return std::optional<HitBand>{};
  HitBand band;
  auto read = json::read_struct(value, {.name = "HitBand", .positional = true},
                                {json::required_field("x", band.x), json::required_field("y", band.y),
                                 json::required_field("width", band.width),
                                 json::required_field("height", band.height)});
  if (!read) return fail(std::move(read.error()));
  return std::optional<HitBand>{band};
}

Status set_pet_hit_band(InputState& state, std::optional<HitBand> band) {
  auto region = state.hitRegion.lock();
  if (!region) return fail(std::move(region.error()));
  (*region)->band = band;
  return {};
}

Status set_pet_hit_mask(InputState& state, const std::optional<std::string>& mask_base64) {
  std::optional<HitMask> mask;
  if (mask_base64) {
    auto bytes = support::base64_decode(*mask_base64);
    if (!bytes) return fail(fmt::format("invalid base64: {}", bytes.error()));
    if (bytes->size() != kHitMaskBytes) return fail(fmt::format("mask must be {} bytes", kHitMaskBytes));
    mask.emplace();
    std::copy(bytes->begin(), bytes->end(), mask->begin());
  }
  auto region = state.hitRegion.lock();
  if (!region) return fail(std::move(region.error()));
  (*region)->mask = mask;
  return {};
}

bool hit_region_contains(const PetHitRegion& region, std::int32_t window_width,
                         std::int32_t window_height, std::int64_t rx, std::int64_t ry) {
  if (!region.band) return 0 <= rx && rx < window_width && 0 <= ry && ry < window_height;
  const std::int64_t bx = region.band->x;
  const std::int64_t by = region.band->y;
  const std::int64_t bw = region.band->width;
  const std::int64_t bh = region.band->height;
  if (!(bx <= rx && rx < bx + bw && by <= ry && ry < by + bh)) return false;
  if (!region.mask) return true;
  // Inside the band both offsets are >= 0 and the band is at least 1 wide and high.
  const std::int64_t cx = (rx - bx) * static_cast<std::int64_t>(kHitMaskColumns) / std::max<std::int64_t>(bw, 1);
  const std::int64_t cy = (ry - by) * static_cast<std::int64_t>(kHitMaskRows) / std::max<std::int64_t>(bh, 1);
  if (cx > static_cast<std::int64_t>(kHitMaskColumns) - 1 || cy > static_cast<std::int64_t>(kHitMaskRows) - 1) {
    return false;
  }
  return (*region.mask)[static_cast<std::size_t>(cy) * kHitMaskColumns + static_cast<std::size_t>(cx)] != 0;
}

std::optional<platform::Point> hit_test_pet(InputState& state, platform::Point screen) {
  if (!state.petVisible.load()) return std::nullopt;
  const RectValue pet = state.petRect.load();
  auto attempt = state.hitRegion.try_lock();
  if (attempt.state != PoisonableMutex<PetHitRegion>::TryState::taken) return std::nullopt;
  const std::int64_t rx = static_cast<std::int64_t>(screen.x) - pet.x;
  const std::int64_t ry = static_cast<std::int64_t>(screen.y) - pet.y;
  const bool hit = hit_region_contains(**attempt.guard, pet.width, pet.height, rx, ry);
  attempt.guard.reset();
  // Only a window placed across the ends of the 32-bit range could give an
  // offset that does not fit; such a point is not on the pet.
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (!hit || rx < kMin || rx > kMax || ry < kMin || ry > kMax) return std::nullopt;
  return platform::Point{static_cast<std::int32_t>(rx), static_cast<std::int32_t>(ry)};
}

}  // namespace tovik::core
