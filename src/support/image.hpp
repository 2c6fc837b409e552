// Still images the program reads and writes: WebP and PNG decoding to 8-bit
// RGB or RGBA, a header peek for the pixel size before anything is decoded,
// resampling with a triangle filter (stb_image_resize) and PNG encoding
// (libpng). Images are plain rows of samples without padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace tovik::support {

enum class ImageFormat { webp, png };

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Rows top to bottom, `channels` 8-bit samples per pixel (3: RGB, 4: RGBA).
struct RasterImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 0;
  std::vector<std::uint8_t> pixels;

  std::size_t stride() const { return std::size_t{width} * channels; }
};

// By signature: "RIFF" ... "WEBP", or the eight PNG bytes.
std::optional<ImageFormat> sniff_image_format(std::string_view bytes);

// The pixel size the header declares, without decoding.
Result<ImageSize> read_image_size(ImageFormat format, std::string_view bytes);

// The whole still image, RGBA when the file has alpha, else RGB. Refuses to
// allocate more than `max_bytes` for the pixels, and refuses an animated WebP
// (whose canvases the decoder would allocate on top of them).
Result<RasterImage> decode_image(ImageFormat format, std::string_view bytes, std::size_t max_bytes);

// The image's top-left `corner` (clipped to the image), as decode_image gives
// it. A WebP is cropped while it is decoded, so nothing beyond the corner's
// rows is decoded or held; with `fit`, a corner larger than it is scaled down
// to at most `fit` on each side (a WebP by the decoder; a PNG is decoded whole
// first, then cut and scaled).
Result<RasterImage> decode_image_corner(ImageFormat format, std::string_view bytes, ImageSize corner,
                                        std::size_t max_bytes, std::optional<ImageSize> fit = std::nullopt);

// The top-left `crop` rectangle of `image` (which must hold it) resampled to
// `target` with a triangle filter; alpha is weighted, so transparent pixels do
// not bleed their colour into the edges.
Result<RasterImage> resize_crop_triangle(const RasterImage& image, ImageSize crop, ImageSize target);

// A PNG file of the image (RGB or RGBA).
Result<std::string> encode_png(const RasterImage& image);

}  // namespace tovik::support
