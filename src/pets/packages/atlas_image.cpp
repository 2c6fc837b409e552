// Sprite-sheet decoding with the size check taken from the header first.
#include "pets/packages/atlas_image.hpp"

#include <semaphore>

#include <fmt/format.h>

namespace tovik::pets {

namespace {

// The local static is built once, on first use, even when several threads arrive together, and all
// decodes share it.
std::counting_semaphore<kConcurrentAtlasDecodes>& decode_turns() {
  static std::counting_semaphore<kConcurrentAtlasDecodes> turns(kConcurrentAtlasDecodes);
  return turns;
}

// Holds one turn for its lifetime. Copying is deleted because a copy would release the same turn
// twice.
struct DecodeTurn {
  DecodeTurn() { decode_turns().acquire(); }
  ~DecodeTurn() { decode_turns().release(); }
  DecodeTurn(const DecodeTurn&) = delete;
  DecodeTurn& operator=(const DecodeTurn&) = delete;
};

}  // namespace

std::optional<AtlasImage> decode_atlas_corner(std::string_view bytes, support::ImageSize corner,
                                              const DiagnosticSink& diagnostic) {
  const auto format = support::sniff_image_format(bytes);
  if (!format) return std::nullopt;
  const auto size = support::read_image_size(*format, bytes);
  if (!size) return std::nullopt;
  // Widening before the multiplication matters: 65536 x 65536 would wrap to 0 in 32 bits and pass.
  // 8192 x 8192 is exactly the limit and is allowed.
  if (std::uint64_t{size->width} * size->height > kMaxAtlasPixels) {
    if (diagnostic) {
      diagnostic(fmt::format("[tovik] 导入图集尺寸超限 {}x{}，跳过头像生成", size->width, size->height));
    }
    return std::nullopt;
  }
  // Taken after the header checks, so a rejected sheet never waits; the destructor gives the turn
  // back on each return below.
  DecodeTurn turn;
  auto image = support::decode_image_corner(*format, bytes, corner, kMaxAtlasDecodeBytes,
                                            support::ImageSize{kAtlasCornerFit, kAtlasCornerFit});
  if (!image) return std::nullopt;
  return std::move(*image);
}

}  // namespace tovik::pets
