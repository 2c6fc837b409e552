// The pet-content operations of the local HTTP API: the pet id rule, the
// sheet decoder of the stand-in avatar, the dance-clip lookup and the link
// import.
#pragma once

#include <memory>

#include "core/app_state.hpp"
#include "core/settings_commands.hpp"
#include "http_api/services.hpp"
#include "pets/packages/site_import.hpp"

namespace tovik::app {

// `events` must outlive every copy of the services.
void add_pet_content_services(http_api::HttpApiServices& services, std::shared_ptr<core::AppState> state,
                              core::EventEmitter& events, pets::SiteImportOptions options);

}  // namespace tovik::app
