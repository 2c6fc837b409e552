/*
 * Cuts the top-left part of a sheet, scales it to a square and encodes it as PNG, giving an empty
 * result when either step fails.
 */
#include "pets/packages/pet_avatar.hpp"

#include <algorithm>

namespace tovik::pets {

std::optional<std::string> avatar_png_from_sheet(const AtlasImage& sheet, std::uint64_t crop_width,
                                                 std::uint64_t crop_height) {
  // The minimum is taken in 64 bits before narrowing: for a sheet 100 wide, a crop of 2^32 + 5
  // gives 100, not 5.
  const auto width = static_cast<std::uint32_t>(std::min<std::uint64_t>(sheet.width, crop_width));
  const auto height = static_cast<std::uint32_t>(std::min<std::uint64_t>(sheet.height, crop_height));
  if (width == 0 || height == 0) return std::nullopt;
  auto scaled = support::resize_crop_triangle(sheet, {width, height}, {kAvatarSide, kAvatarSide});
  if (!scaled) return std::nullopt;
  auto png = support::encode_png(*scaled);
  if (!png) return std::nullopt;
  return std::move(*png);
}

}  // namespace tovik::pets
