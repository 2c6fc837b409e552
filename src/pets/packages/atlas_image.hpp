// The decoder of sprite sheets for avatars: the package import cuts a new
// pet's avatar from it, the local API a stand-in avatar for a pet without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/settings_store.hpp"
#include "support/image.hpp"

namespace tovik::pets {

using AtlasImage = support::RasterImage;

// A sheet of more pixels than this is never decoded: its avatar would cost a
// quarter of a gigabyte of memory for a 128-pixel picture.
inline constexpr std::uint64_t kMaxAtlasPixels = 67'108'864;
inline constexpr std::size_t kMaxAtlasDecodeBytes = 536'870'912;

// Receives one start-up diagnostic line (without its line break).
using DiagnosticSink = std::function<void(std::string_view line)>;

// The decoded WebP or PNG image, or none for anything that is not one of
// them, cannot be read, or has more than kMaxAtlasPixels pixels (which is also
// reported through `diagnostic`).
std::optional<AtlasImage> decode_atlas_image(std::string_view bytes,
                                             const DiagnosticSink& diagnostic = core::write_diagnostic_line);

}  // namespace tovik::pets
