// The routes of the local HTTP API: status, pet pictures, dance clips with
// byte ranges, and the link import that a second instance hands over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>


#include "http_api/reply.hpp"
#include "http_api/request.hpp"
#include "http_api/services.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::http_api {

inline constexpr std::string_view kHandledBy = "tovikfelba-http";
inline constexpr std::string_view kMissingUrl = "missing url in request body";
inline constexpr std::string_view kAppIdentifier = "zev.irirozedir.adu";
inline constexpr std::string_view kProductName = "Tovik Felba";
inline constexpr std::string_view kDanceFolder = "capybara";
inline constexpr std::size_t kClipCopyChunk = 8192;

// Offers the request to the route table in order. None when no route takes
// its method and path; otherwise the route's result, its reply written.
std::optional<Status> dispatch_route(ApiConnection& connection, const HttpApiServices& services,
                                     const LocalApiRequest& request);

// The status body: ten members, compact, keys in ascending order.
std::string build_status_json(const StatusSnapshot& status);

// "%XX" with two hex digits becomes that byte; every other byte stays; the
// result is read as UTF-8 with invalid sequences replaced.
std::string percent_decode_path(std::string_view segment);

// The string member "url" of a JSON object.
std::optional<std::string> site_import_url_from_body(support::json::Value value);

// The whole file from the pet's folder under the base folder, else from the
// resource folder; none when neither can be read.
std::optional<std::string> read_pet_file(const HttpApiServices& services, std::string_view id,
                                         std::string_view file_name);

Status serve_pet_avatar(ApiConnection& connection, const HttpApiServices& services, std::string_view id);
Status serve_pet_spritesheet(ApiConnection& connection, const HttpApiServices& services,
                             std::string_view id);
Status serve_dance_video(ApiConnection& connection, const HttpApiServices& services,
                         std::string_view folder, std::string_view file,
                         const std::optional<ByteRange>& range);

}  // namespace tovik::http_api
