// The decoder of sprite sheets for avatars: the package import cuts a new
// pet's avatar from it, the local API a stand-in avatar for a pet without one.
// Both need only the sheet's top-left cell, so only that corner is decoded.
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
// A corner larger than this on a side is scaled down while it is decoded: an
// avatar is 128 pixels, and a sheet of one huge cell would otherwise be held whole.
inline constexpr std::uint32_t kAtlasCornerFit = 512;
// Decodes running at once; more wait for their turn, so that many imports or
// avatar requests together cost no more memory than this many.
inline constexpr std::ptrdiff_t kConcurrentAtlasDecodes = 2;

// Receives one start-up diagnostic line (without its line break).
using DiagnosticSink = std::function<void(std::string_view line)>;

// The top-left min(width, corner.width) x min(height, corner.height) of a
// still WebP or PNG sheet, scaled down to at most kAtlasCornerFit a side when
// larger; none for anything that is not one of them, cannot be read, is
// animated, or has more than kMaxAtlasPixels pixels (which is also reported
// through `diagnostic`).
std::optional<AtlasImage> decode_atlas_corner(std::string_view bytes, support::ImageSize corner,
                                              const DiagnosticSink& diagnostic = core::write_diagnostic_line);

}  // namespace tovik::pets
