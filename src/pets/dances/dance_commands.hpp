// The dance commands as the command table binds them: `list_dances` and
// `read_dance_data_url` on the UI thread, `sync_dance_library` on the
// blocking-task pool, and the clip lookup of the local API's dance route.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "pets/dances/dance_library.hpp"
#include "pets/dances/dance_sync.hpp"
#include "support/result.hpp"

namespace tovik::pets {

// `dance_sync_pet_ids`: the built-in pets whose dance flag is set, in table order.
std::vector<std::string_view> dance_sync_pet_ids();

std::vector<DanceEntry> list_dances(const core::AppState& state, std::string_view pet);
Result<std::string> read_dance_data_url(const core::AppState& state, std::string_view pet,
                                        std::string_view file);
std::optional<std::filesystem::path> resolve_dance_file(const core::AppState& state, std::string_view pet,
                                                        std::string_view file);

// `sync_dance_library`: sync_flagged_dance_libraries over dance_sync_pet_ids()
// with the service hosts the program was built with.
Result<DanceSyncResult> sync_dance_library(const core::AppState& state);

}  // namespace tovik::pets
