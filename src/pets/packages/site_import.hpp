// Pets imported from a web link: the link a browser hands over at launch, or
// that a second instance passes to the local API. The package is downloaded
// into a temporary file, imported without replacing anything, and the pages
// are told when the import starts and how it ended.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/settings_commands.hpp"
#include "pets/packages/package_download.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::pets {

inline constexpr std::string_view kSiteImportStartEvent = "site-import-start";
inline constexpr std::string_view kSiteImportResultEvent = "site-import-result";
// The name shown for a pet that is already there but whose name cannot be read.
inline constexpr std::string_view kExistingPetPlaceholder = "（已存在的小伙伴）";

struct SiteImportOptions {
  // The system's temporary folder, where the package is downloaded to.
  std::filesystem::path temp_dir;
  PackageDownloadOptions download;
};

// The display name to show on success, the error text on failure.
using SiteImportOutcome = Result<std::string>;

// nameEn when the settings' language is exactly "en", else nameZh.
std::string pick_display_name(core::AppState& state, const std::string& name_zh, const std::string& name_en);

// Imports the package at `url` on the calling thread, for the whole download
// and import. A package whose pet is already imported counts as success with
// that pet's name. Emits "site-import-start" first and "site-import-result"
// last (failures to emit are ignored); the temporary file is gone afterwards.
SiteImportOutcome run_site_import(core::AppState& state, core::EventEmitter& events, std::string_view url,
                                  const SiteImportOptions& options);

// The body of the thread that imports a link given at launch.
void site_import_thread(core::AppState& state, core::EventEmitter& events, std::string url,
                        SiteImportOptions options);

// The payload of "site-import-result": {ok, name} or {ok, error}.
support::json::Value site_import_result_to_json(const SiteImportOutcome& outcome);

}  // namespace tovik::pets
