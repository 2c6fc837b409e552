// Image decoding over libwebp (its advanced API for corners) and libpng's
// simplified API; resampling over stb_image_resize, whose one
// implementation in the program lives here.
#include "support/image.hpp"

#include <png.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

namespace tovik::support {

namespace {

// Shared by decode_webp and decode_webp_corner, which both answer with it before any pixel memory
// is taken.
constexpr const char* kAnimatedWebp = "webp: an animated image is no still image";

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libwebp takes unsigned bytes where a string_view holds char. The pointer is a view of the same
// memory, so it is good for as long as the caller's bytes are.
const std::uint8_t* bytes_of(std::string_view bytes) {
  return reinterpret_cast<const std::uint8_t*>(bytes.data());
}

// The callers pass codes other than VP8_STATUS_OK; a code without a case of its own is reported by
// its number, so the message still tells it apart.
std::string webp_status_text(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    default: return fmt::format("status {}", static_cast<int>(status));
  }
}

// The first factor is widened so that the product is formed in 64 bits: 4096 x 4096 RGBA needs
// 67,108,864 bytes. PNG sides stay below 2^31, so even four channels fit without wrapping. Callers
// run this before they resize the pixel vector, because the sizes come from the file's header and
// a tiny file can declare a huge image.
Result<std::size_t> pixel_bytes(std::uint32_t width, std::uint32_t height, std::uint32_t channels,
                                std::size_t max_bytes) {
  const std::uint64_t need = std::uint64_t{width} * height * channels;
  if (need > max_bytes) {
    return fail(fmt::format("image needs {} bytes, more than the limit of {}", need, max_bytes));
  }
  return static_cast<std::size_t>(need);
}

// Parses the header alone, so the cost doesn't depend on the image's size. A result has both sides
// above zero, and the callers rely on that when they cast the signed sizes to unsigned.
Result<WebPBitstreamFeatures> webp_features(std::string_view bytes) {
  WebPBitstreamFeatures features;
  const VP8StatusCode status = WebPGetFeatures(bytes_of(bytes), bytes.size(), &features);
  if (status != VP8_STATUS_OK) return fail("webp: " + webp_status_text(status));
  if (features.width <= 0 || features.height <= 0) return fail("webp: empty image");
  return features;
}

Result<RasterImage> decode_webp(std::string_view bytes, std::size_t max_bytes) {
  auto features = webp_features(bytes);
  if (!features) return fail(features.error());
  if (features->has_animation) return fail(kAnimatedWebp);
  RasterImage image;
  image.width = static_cast<std::uint32_t>(features->width);
  image.height = static_cast<std::uint32_t>(features->height);
  // Decides the buffer size, the stride and which decoder runs below, so the three agree.
  image.channels = features->has_alpha ? 4 : 3;
  auto size = pixel_bytes(image.width, image.height, image.channels, max_bytes);
  if (!size) return fail(size.error());
  image.pixels.resize(*size);
  const int stride = static_cast<int>(image.stride());
  // libwebp writes straight into the pixel vector and is told its size and stride, so it can
  // refuse a buffer that is too small. These calls return the buffer or null without a status,
  // hence the general message below.
  const std::uint8_t* done =
      image.channels == 4
          ? WebPDecodeRGBAInto(bytes_of(bytes), bytes.size(), image.pixels.data(), *size, stride)
          : WebPDecodeRGBInto(bytes_of(bytes), bytes.size(), image.pixels.data(), *size, stride);
  if (done == nullptr) return fail("webp: cannot decode the image");
  return image;
}

// libwebp crops while it decodes and stops after the last row it needs, so a
// corner of a large sheet costs the corner and a few rows of work space.
Result<RasterImage> decode_webp_corner(std::string_view bytes, ImageSize corner, std::optional<ImageSize> fit,
                                       std::size_t max_bytes) {
  WebPDecoderConfig config;
  // Must come before any field of the config is set, because it clears the whole struct; it
  // returns 0 when the header and the linked library disagree on the interface version.
  if (!WebPInitDecoderConfig(&config)) return fail("webp: decoder version mismatch");
  auto features = webp_features(bytes);
  if (!features) return fail(features.error());
  config.input = *features;
  if (config.input.has_animation) return fail(kAnimatedWebp);
  // The corner is clipped to the image: a 500 x 500 corner of a 300 x 800 sheet becomes 300 x 500.
  // The file's own sides are above zero here, so an empty crop comes from a corner with a zero
  // side.
  const auto crop_width = std::min(static_cast<std::uint32_t>(config.input.width), corner.width);
  const auto crop_height = std::min(static_cast<std::uint32_t>(config.input.height), corner.height);
  if (crop_width == 0 || crop_height == 0) return fail("webp: empty corner");

  RasterImage image{crop_width, crop_height, config.input.has_alpha ? 4u : 3u, {}};
  config.options.use_cropping = 1;
  config.options.crop_left = 0;
  config.options.crop_top = 0;
  config.options.crop_width = static_cast<int>(crop_width);
  config.options.crop_height = static_cast<int>(crop_height);
  // One side over the limit is enough to turn scaling on, and the sides are then limited
  // independently, so the proportions can change: a 400 x 100 crop with a fit of 200 x 200 becomes
  // 200 x 100. A crop that fits is left at its own size and is not enlarged.
  if (fit && (crop_width > fit->width || crop_height > fit->height)) {
    image.width = std::min(crop_width, fit->width);
    image.height = std::min(crop_height, fit->height);
    config.options.use_scaling = 1;
    config.options.scaled_width = static_cast<int>(image.width);
    config.options.scaled_height = static_cast<int>(image.height);
  }
  // Measured after cropping and scaling, so max_bytes bounds the pixels handed back, not the size
  // of the sheet.
  auto size = pixel_bytes(image.width, image.height, image.channels, max_bytes);
  if (!size) return fail(size.error());
  image.pixels.resize(*size);
  config.output.colorspace = image.channels == 4 ? MODE_RGBA : MODE_RGB;
  // Makes the decoder write into image.pixels instead of allocating its own output. The vector
  // must not be resized between here and WebPDecode, or the pointer below would dangle.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = image.pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(image.stride());
  config.output.u.RGBA.size = *size;
  const VP8StatusCode decoded = WebPDecode(bytes_of(bytes), bytes.size(), &config);
  // Runs before the status is looked at, so success and failure both release what the output
  // buffer holds. With external memory set it leaves image.pixels alone.
  WebPFreeDecBuffer(&config.output);
  if (decoded != VP8_STATUS_OK) return fail("webp: cannot decode the image: " + webp_status_text(decoded));
  return image;
}

Result<RasterImage> decode_png(std::string_view bytes, std::size_t max_bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  // On failure libpng has already released its state, so this return needs no png_image_free;
  // after a success every early exit does.
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    return fail(std::string("png: ") + png.message);
  }
  RasterImage image;
  image.width = png.width;
  image.height = png.height;
  // The format libpng reports here describes the file; a palette or grey image with a transparency
  // chunk counts as having alpha too.
  image.channels = (png.format & PNG_FORMAT_FLAG_ALPHA) != 0 ? 4 : 3;
  // Overwriting the format asks libpng to convert while it reads, so palette, grey and 16-bit
  // files all arrive as 8-bit RGB or RGBA.
  png.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  auto size = pixel_bytes(image.width, image.height, image.channels, max_bytes);
  if (!size) {
    png_image_free(&png);
    return fail(size.error());
  }
  image.pixels.resize(*size);
  // The null arguments are the background colour and the colour map. Neither is needed, since
  // alpha is kept when the file has it and the output is not palette-based. A successful finish
  // releases libpng's state itself.
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), static_cast<png_int_32>(image.stride()),
                             nullptr)) {
    // The text lives inside the png struct, so it is copied before the struct is released.
    std::string message = std::string("png: ") + png.message;
    png_image_free(&png);
    return fail(std::move(message));
  }
  return image;
}

}  // namespace

// Looks at the leading bytes alone; a match does not mean that the rest of the file can be
// decoded.
std::optional<ImageFormat> sniff_image_format(std::string_view bytes) {
  // The length test comes first because substr throws when its start lies past the end. Bytes 4 to
  // 7 hold the RIFF length and are not compared.
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") {
    return ImageFormat::webp;
  }
  if (bytes.size() >= sizeof kPngSignature &&
      std::memcmp(bytes.data(), kPngSignature, sizeof kPngSignature) == 0) {
    return ImageFormat::png;
  }
  return std::nullopt;
}

// An animated WebP gets its canvas size here, although decode_image refuses it afterwards. No size
// limit is applied either.
Result<ImageSize> read_image_size(ImageFormat format, std::string_view bytes) {
  if (format == ImageFormat::webp) {
    auto features = webp_features(bytes);
    if (!features) return fail(features.error());
    return ImageSize{static_cast<std::uint32_t>(features->width),
                     static_cast<std::uint32_t>(features->height)};
  }
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    return fail(std::string("png: ") + png.message);
  }
  ImageSize size{png.width, png.height};
  // No finish_read follows to release the reading state, so it is released here once both sides
  // have been copied.
  png_image_free(&png);
  return size;
}

Result<RasterImage> decode_image(ImageFormat format, std::string_view bytes, std::size_t max_bytes) {
  return format == ImageFormat::webp ? decode_webp(bytes, max_bytes) : decode_png(bytes, max_bytes);
}

Result<RasterImage> decode_image_corner(ImageFormat format, std::string_view bytes, ImageSize corner,
                                        std::size_t max_bytes, std::optional<ImageSize> fit) {
  if (format == ImageFormat::webp) return decode_webp_corner(bytes, corner, fit, max_bytes);
  // For a PNG max_bytes must cover the whole picture, even when the corner is small. The same
  // limit can therefore accept a WebP corner and refuse the equal PNG corner.
  auto whole = decode_png(bytes, max_bytes);
  if (!whole) return whole;
  const std::uint32_t width = std::min(whole->width, corner.width);
  const std::uint32_t height = std::min(whole->height, corner.height);
  if (width == 0 || height == 0) return fail("png: empty corner");
  // The same rule as in decode_webp_corner, so both formats give the same output size for the same
  // corner and fit.
  if (fit && (width > fit->width || height > fit->height)) {
    return resize_crop_triangle(*whole, {width, height}, {std::min(width, fit->width), std::min(height, fit->height)});
  }
  // Nothing was cut off, so the decoded image is handed on without a second buffer.
  if (width == whole->width && height == whole->height) return whole;
  RasterImage out{width, height, whole->channels, {}};
  out.pixels.resize(out.stride() * height);
  // Rows are copied one by one because the strides differ: a 100-pixel RGBA corner of a 400-pixel
  // image takes 400 bytes from each 1600-byte row.
  for (std::uint32_t row = 0; row < height; ++row) {
    std::memcpy(out.pixels.data() + row * out.stride(), whole->pixels.data() + row * whole->stride(), out.stride());
  }
  return out;
}

Result<RasterImage> resize_crop_triangle(const RasterImage& image, ImageSize crop, ImageSize target) {
  if (image.channels != 3 && image.channels != 4) return fail("resize: unsupported channel count");
  // RasterImage has public fields, so nothing ties its vector to its sides. The size is checked
  // here because the resampler gets a bare pointer and would read past a short vector.
  if (crop.width == 0 || crop.height == 0 || crop.width > image.width || crop.height > image.height ||
      image.pixels.size() < image.stride() * image.height) {
    return fail("resize: crop outside the image");
  }
  // stb takes sizes as int. The crop is no wider than the image, so a source stride that fits in
  // an int covers the crop's width as well.
  if (target.width == 0 || target.height == 0 ||
      image.stride() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return fail("resize: unsupported size");
  }
  RasterImage out{target.width, target.height, image.channels, {}};
  out.pixels.resize(out.stride() * out.height);
  // With four channels, index 3 is named as alpha in the call below, and the flags of 0 leave
  // stb's alpha weighting on; with three, the call says that there is none.
  const int channels = static_cast<int>(image.channels);
  // The crop is read in place: the source stride skips the rest of each row.
  const int ok = stbir_resize_uint8_generic(
      image.pixels.data(), static_cast<int>(crop.width), static_cast<int>(crop.height),
      static_cast<int>(image.stride()), out.pixels.data(), static_cast<int>(target.width),
      static_cast<int>(target.height), static_cast<int>(out.stride()), channels,
      channels == 4 ? 3 : STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
      STBIR_COLORSPACE_LINEAR, nullptr);
  if (!ok) return fail("resize: out of memory");
  return out;
}

Result<std::string> encode_png(const RasterImage& image) {
  if (image.channels != 3 && image.channels != 4) return fail("png: unsupported channel count");
  // libpng reads stride times height bytes whatever the vector holds, so a short vector is refused
  // first.
  if (image.pixels.size() < image.stride() * image.height) return fail("png: pixels missing");
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng writes nothing and reports in `size` how much memory the file needs.
  // The row stride of 0 means tightly packed rows, which is how RasterImage stores them.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
    return fail(std::string("png: ") + png.message);
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
    return fail(std::string("png: ") + png.message);
  }
  // The second call sets `size` to the bytes actually written, so the string ends where the file
  // does.
  out.resize(size);
  return out;
}

}  // namespace tovik::support
