// The 128 x 128 portrait of an imported pet, cut from its sprite sheet when
// the pet is imported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pets/packages/atlas_image.hpp"

namespace tovik::pets {

inline constexpr std::uint32_t kAvatarSide = 128;

// The sheet's top-left min(width, crop_width) x min(height, crop_height)
// rectangle stretched to 128 x 128 (triangle filter), as PNG bytes; none when
// the rectangle is empty or encoding fails.
std::optional<std::string> avatar_png_from_sheet(const AtlasImage& sheet, std::uint64_t crop_width,
                                                 std::uint64_t crop_height);

}  // namespace tovik::pets
