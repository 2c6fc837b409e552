// Pet packages built by the tests: zip archives written with libzip, WebP
// sheets encoded losslessly (so pixels can be checked after a round trip),
// manifests, and byte patches that make an archive lie about itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"

namespace tovik::test_support {

struct ZipEntrySpec {
  std::string name;
  std::string data;
  bool deflate = true;
};

// Writes the archive (entries in this order); an empty list writes a valid
// empty archive.
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntrySpec>& entries);

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

// A lossless WebP of width x height whose pixel (x, y) is colour(x, y).
template <typename ColourOf>
std::string make_webp(std::uint32_t width, std::uint32_t height, ColourOf colour);
std::string encode_webp_rgba(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgba);

// A WebP header (lossless bitstream) that declares width x height and holds no
// image data: enough for a size check, nothing to decode.
std::string webp_header_only(std::uint32_t width, std::uint32_t height);

// An animated WebP: a canvas of canvas_width x canvas_height holding one frame,
// the image chunk of the still WebP `frame` at the top-left corner. An 8 x 8
// frame on an 8192 x 8192 canvas is a file of about a hundred bytes.
std::string animated_webp(std::uint32_t canvas_width, std::uint32_t canvas_height, std::string_view frame,
                          std::uint32_t frame_width, std::uint32_t frame_height);

// A manifest that passes every check: one 512 x 512 frame per cell in a 2 x 1
// sheet and one "idle" animation; `id` and the optional names are set.
support::json::Value good_manifest(std::string_view id);

// A package holding `manifest` (as compact JSON) and `sheet`.
void write_package(const std::filesystem::path& path, const support::json::Value& manifest, std::string sheet);

// Replaces both the local and the central-directory copy of the uncompressed
// size of the entry whose stored name is `name`.
void patch_uncompressed_size(const std::filesystem::path& path, std::string_view name, std::uint32_t size);

// Overwrites every occurrence of `from` in the file with `to` (same length).
void patch_bytes(const std::filesystem::path& path, std::string_view from, std::string_view to);

template <typename ColourOf>
std::string make_webp(std::uint32_t width, std::uint32_t height, ColourOf colour) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgba c = colour(x, y);
      std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = c.a;
    }
  }
  return encode_webp_rgba(width, height, rgba);
}

}  // namespace tovik::test_support
