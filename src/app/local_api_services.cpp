/*
 * Fills four function slots of the HTTP services with calls into the pet code. The slots that need
 * the program's state share its ownership, so it lives as long as they do, while the event emitter
 * is only referred to.
 */
#include "app/local_api_services.hpp"

#include "http_api/pet_avatar.hpp"
#include "pets/packages/atlas_image.hpp"
#include "pets/catalogue/pet_id.hpp"
#include "pets/dances/dance_commands.hpp"

namespace tovik::app {

void add_pet_content_services(http_api::HttpApiServices& services, std::shared_ptr<core::AppState> state,
                              core::EventEmitter& events, pets::SiteImportOptions options) {
  services.is_valid_pet_id = [](std::string_view id) { return pets::is_valid_pet_id(id); };
  services.decode_atlas_image = [state](std::string_view bytes) -> std::optional<http_api::AtlasImage> {
    // Looked up at each decode, so a sink set after the wiring is used as well.
    const auto& diagnostic = state->settings.services.diagnostic;
    // The avatar route cuts at most the top-left 512 x 512; nothing else of the sheet is decoded.
    auto image = pets::decode_atlas_corner(bytes, {http_api::kAvatarSourceMax, http_api::kAvatarSourceMax},
                                           diagnostic ? diagnostic : pets::DiagnosticSink(core::write_diagnostic_line));
    return image;
  };
  services.resolve_dance_file = [state](std::string_view folder, std::string_view file) {
    return pets::resolve_dance_file(*state, folder, file);
  };
  // The closure owns the options and uses them for every import. ProgramParts::start_http_api puts
  // its own importer in this slot afterwards.
  services.run_site_import = [state, &events, options = std::move(options)](const std::string& url) {
    return pets::run_site_import(*state, events, url, options);
  };
}

}  // namespace tovik::app
