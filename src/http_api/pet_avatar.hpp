// The avatar made from a pet's sprite sheet when the pet has none of its own:
// the sheet's top-left corner (at most 512 x 512) scaled to 128 x 128.
#pragma once

#include <optional>
#include <string>

#include "http_api/services.hpp"

namespace tovik::http_api {

inline constexpr std::uint32_t kAvatarSourceMax = 512;
inline constexpr std::uint32_t kAvatarSide = 128;

// PNG bytes in the sheet's pixel layout (RGB or RGBA); none when the image is
// unusable or encoding fails.
std::optional<std::string> derive_avatar_png(const AtlasImage& sheet);

}  // namespace tovik::http_api
