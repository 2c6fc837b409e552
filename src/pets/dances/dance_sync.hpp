// Brings the download folder of each dancing pet up to date with the dance
// library document of the maker's service: fetches the document (primary host,
// then secondary), downloads the clips that are missing or whose digest
// changed, and rewrites the folder's lines.json. A clip joins the folder only
// once it is complete and checked: it arrives under "{file}.tmp", which no
// listing shows, and is renamed into place.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_services.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace tovik::pets {

inline constexpr std::string_view kDanceLibraryPath = "/api/dance/library.json";

struct DanceSyncResult {
  std::uint32_t added = 0;  // clips downloaded and put in place
  std::uint64_t total = 0;  // items of the pet with a usable file name
  std::string version;

  bool operator==(const DanceSyncResult&) const = default;
};

// Downloads one address into a file; nothing or an error text.
using DanceDownloader =
    std::function<Status(const support::Url& url, const std::filesystem::path& target)>;

struct DanceSyncOptions {
  // Origins of the maker's service, tried in this order. The program always
  // uses default_dance_service_bases(); tests point them at loopback servers.
  std::vector<std::string> service_bases;
  std::chrono::milliseconds request_timeout{20'000};  // each library document request
  // Empty: download_package with its defaults.
  DanceDownloader download;
  // Null: the process's file services.
  platform::FileServices* files = nullptr;
};

// "https://{primary host}", "https://{secondary host}".
std::vector<std::string> default_dance_service_bases();
// The options the program runs with.
DanceSyncOptions default_dance_sync_options();

// `sync_pet_dances`: one pet. Errors: "network: {}", "server: HTTP {code} {reason}",
// "bad manifest: {}", "mkdir: {}", "bad url: {}", "download {file}: {}",
// "read tmp: {}", "hash mismatch: {file}", "rename: {}", "write lines tmp: {}",
// "rename lines: {}". A failure leaves lines.json as it was and every clip in
// the folder complete; clips already renamed into place stay.
Result<DanceSyncResult> sync_pet_dances(const std::filesystem::path& base_dir, std::string_view pet,
                                        const DanceSyncOptions& options);

// `sync_flagged_dance_libraries`: every pet in `pet_ids` in turn. Sums of the
// pets that synced, their versions as "{pet}:{version}" joined by ","; fails
// only when none synced, with the last failure as "{pet}: {error}" (the empty
// text when there were no pets).
Result<DanceSyncResult> sync_flagged_dance_libraries(const std::filesystem::path& base_dir,
                                                     std::span<const std::string_view> pet_ids,
                                                     const DanceSyncOptions& options);

// {added, total, version} in that order.
support::json::OrderedValue dance_sync_result_to_json(const DanceSyncResult& result);

}  // namespace tovik::pets
