// PNG decoding of tray icons over libpng's simplified interface.
#include "shell/tray.hpp"

#include <cstring>

#include <png.h>

namespace tovik::shell {

Result<RgbaImage> decode_png(std::span<const std::uint8_t> png) {
  png_image image;
  // libpng refuses the image unless the struct is zeroed and its version set before the read
  // begins.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    return fail(std::string("decode tray icon: ") + image.message);
  }
  // Choosing RGBA before sizing the buffer makes libpng convert to 4 bytes per pixel, so a 16 by
  // 16 icon takes 1024 bytes.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return fail("decode tray icon: " + why);
  }
  return out;
}

}  // namespace tovik::shell
