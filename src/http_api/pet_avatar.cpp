// Avatar derivation over stb's resizer (triangle filter) and libpng's writer.
#include "http_api/pet_avatar.hpp"

#include <png.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <vector>

namespace tovik::http_api {

std::optional<std::string> derive_avatar_png(const AtlasImage& sheet) {
  if (sheet.width == 0 || sheet.height == 0 || (sheet.channels != 3 && sheet.channels != 4)) {
    return std::nullopt;
  }
  const std::size_t stride = std::size_t{sheet.width} * sheet.channels;
  if (sheet.pixels.size() < stride * sheet.height) return std::nullopt;

  const auto cut_width = std::min(sheet.width, kAvatarSourceMax);
  const auto cut_height = std::min(sheet.height, kAvatarSourceMax);
  const int channels = static_cast<int>(sheet.channels);
  std::vector<unsigned char> scaled(std::size_t{kAvatarSide} * kAvatarSide * sheet.channels);
  // The cut is read in place: the stride of the whole sheet skips the rest of each row.
  int ok = stbir_resize_uint8_generic(
      sheet.pixels.data(), static_cast<int>(cut_width), static_cast<int>(cut_height),
      static_cast<int>(stride), scaled.data(), kAvatarSide, kAvatarSide,
      static_cast<int>(kAvatarSide * sheet.channels), channels, channels == 4 ? 3 : STBIR_ALPHA_CHANNEL_NONE,
      0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  if (!ok) return std::nullopt;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kAvatarSide;
  image.height = kAvatarSide;
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, scaled.data(), 0, nullptr)) {
    return std::nullopt;
  }
  std::string png(size, '\0');
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, scaled.data(), 0, nullptr)) {
    return std::nullopt;
  }
  png.resize(size);
  return png;
}

}  // namespace tovik::http_api
