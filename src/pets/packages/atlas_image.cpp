// Sprite-sheet decoding with the size check taken from the header first.
#include "pets/packages/atlas_image.hpp"

#include <fmt/format.h>

namespace tovik::pets {

std::optional<AtlasImage> decode_atlas_image(std::string_view bytes, const DiagnosticSink& diagnostic) {
  const auto format = support::sniff_image_format(bytes);
  if (!format) return std::nullopt;
  const auto size = support::read_image_size(*format, bytes);
  if (!size) return std::nullopt;
  if (std::uint64_t{size->width} * size->height > kMaxAtlasPixels) {
    if (diagnostic) {
      diagnostic(fmt::format("[tovik] 导入图集尺寸超限 {}x{}，跳过头像生成", size->width, size->height));
    }
    return std::nullopt;
  }
  auto image = support::decode_image(*format, bytes, kMaxAtlasDecodeBytes);
  if (!image) return std::nullopt;
  return std::move(*image);
}

}  // namespace tovik::pets
