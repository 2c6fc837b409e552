// The dancing pet's clips on disk: the download folder <base>/dance/<pet>, which
// the synchronisation fills, and the builtin folder <assets>/dance/<pet>, which
// comes with the program. A downloaded clip hides a builtin one of the same name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pets/dances/dance_lines.hpp"
#include "platform/file_services.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::pets {

inline constexpr std::string_view kDanceSourceDownload = "download";
inline constexpr std::string_view kDanceSourceBuiltin = "builtin";
// Largest clip handed to a page as one data URL (its Base64 is a third larger).
inline constexpr std::uint64_t kMaxDanceDataUrlBytes = 31'457'280;

// One clip as the pages receive it.
struct DanceEntry {
  std::string file;
  std::optional<std::uint64_t> durationMs;  // never known from the listing
  std::string source;                       // kDanceSourceDownload or kDanceSourceBuiltin
  std::vector<DanceLine> lines;

  bool operator==(const DanceEntry&) const = default;
};

// <base>/dance/<pet> and <assets>/dance/<pet>; `pet` must already be a known id.
std::filesystem::path dance_download_folder(const std::filesystem::path& base_dir, std::string_view pet);
std::filesystem::path dance_builtin_folder(const std::filesystem::path& assets_dir, std::string_view pet);

// Appends an entry (no lines) for every name in the folder that passes the file
// name rule and is not the reserved name; a folder that cannot be listed adds nothing.
void scan_dance_folder(const std::filesystem::path& folder, std::string_view source,
                       std::vector<DanceEntry>& out,
                       platform::FileServices& files = platform::default_file_services());

// Deletes the reserved clip from a folder; every error is ignored.
void remove_reserved_dance_file(const std::filesystem::path& folder,
                                platform::FileServices& files = platform::default_file_services());

// `list_dances`: the clips of both folders sorted by file name, each with its
// lines (the download folder's lines.json wins per clip where it gives any).
// Never fails; any pet but the dancing one has none.
std::vector<DanceEntry> list_dances(const std::filesystem::path& base_dir,
                                    const std::filesystem::path& assets_dir, std::string_view pet,
                                    platform::FileServices& files = platform::default_file_services());

// `read_dance_data_url`: "data:video/webm;base64,..." of the clip, or one of
// "not a dance pet: {}", "invalid dance file: {}", "read {}: {}",
// "dance too large (>31457280 bytes)", "not a webm", "dance not found: {}".
Result<std::string> read_dance_data_url(const std::filesystem::path& base_dir,
                                        const std::filesystem::path& assets_dir, std::string_view pet,
                                        std::string_view file,
                                        platform::FileServices& files = platform::default_file_services());

// `resolve_dance_file`: the clip file the local API serves for a request path's
// folder and file name, or none for a refused name or a missing file. The file
// is not opened.
std::optional<std::filesystem::path> resolve_dance_file(
    const std::filesystem::path& base_dir, const std::filesystem::path& assets_dir, std::string_view pet,
    std::string_view file, platform::FileServices& files = platform::default_file_services());

// {file, durationMs, source, lines} in that order.
support::json::OrderedValue dance_entry_to_json(const DanceEntry& entry);
support::json::OrderedValue dance_entries_to_json(const std::vector<DanceEntry>& entries);

}  // namespace tovik::pets
