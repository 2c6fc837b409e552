// What the local HTTP API asks of the rest of the program: the shared state it
// reports and serves files from, and the pet-content operations its routes
// call. Every member is set by whoever starts the API (the setup routine, or a
// test); a missing operation makes its route answer as for a missing file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_api/avatar_cache.hpp"
#include "platform/file_services.hpp"
#include "support/image.hpp"
#include "support/result.hpp"

namespace tovik::http_api {

// What the status route reports of the running program, read afresh for
// every request.
struct StatusSnapshot {
  std::string activePetId;   // of a copy of the settings
  std::string language;      // of the settings copy
  bool petVisible = true;    // the stored setting, not the window's state
  bool bossMode = false;     // boss mode is hiding the windows
  std::uint16_t port = 0;    // the port the setup routine recorded; 0 before
  std::uint64_t uptimeSecs = 0;
};

// A decoded sprite sheet.
using AtlasImage = support::RasterImage;

struct HttpApiServices {
  // The per-user base folder; imported pets live in its data/pets/{id}.
  std::filesystem::path base_dir;
  // The resource folder; built-in pets live in its pets/{id}.
  std::filesystem::path assets_dir;
  // Where the pet files and runtime-config.toml are read through.
  platform::FileServices* files = &platform::default_file_services();

  std::function<StatusSnapshot()> status_snapshot;

  // Pet content.
  std::function<bool(std::string_view id)> is_valid_pet_id;
  // The sheet's top-left corner, as far as the avatar route cuts it (512 x 512).
  std::function<std::optional<AtlasImage>(std::string_view bytes)> decode_atlas_image;
  // The avatars derived so far, shared by every connection of one API.
  std::shared_ptr<AvatarCache> avatar_cache = std::make_shared<AvatarCache>();
  std::function<std::optional<std::filesystem::path>(std::string_view folder, std::string_view file)>
      resolve_dance_file;
  // Imports the package at `url` on the calling thread: the pet's display
  // name, or the import's error text.
  std::function<Result<std::string>(const std::string& url)> run_site_import;
};

}  // namespace tovik::http_api
