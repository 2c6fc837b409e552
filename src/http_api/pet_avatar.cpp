// Avatar derivation: a crop of the sheet resampled with a triangle filter, as PNG.
#include "http_api/pet_avatar.hpp"

#include <algorithm>

namespace tovik::http_api {

std::optional<std::string> derive_avatar_png(const AtlasImage& sheet) {
  if (sheet.width == 0 || sheet.height == 0 || (sheet.channels != 3 && sheet.channels != 4)) {
    return std::nullopt;
  }
  if (sheet.pixels.size() < sheet.stride() * sheet.height) return std::nullopt;
  const support::ImageSize crop{std::min(sheet.width, kAvatarSourceMax), std::min(sheet.height, kAvatarSourceMax)};
  auto scaled = support::resize_crop_triangle(sheet, crop, {kAvatarSide, kAvatarSide});
  if (!scaled) return std::nullopt;
  auto png = support::encode_png(*scaled);
  if (!png) return std::nullopt;
  return std::move(*png);
}

}  // namespace tovik::http_api
