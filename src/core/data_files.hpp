// Data files are never written in place: the new content goes to a temporary file
// beside the target, is forced to the disk and renamed over it, so the target only
// ever holds a complete file. A write cut short leaves its temporary file behind,
// and the readers restore a missing target from the newest such leftover.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_services.hpp"

namespace tovik::core {

// Replaces the file at `path` with `bytes` through "<stem>.tmp-{pid}-{counter}".
// On failure the error of the step that failed; after a failed write or flush the
// temporary file is left behind, after a failed rename it is deleted.
platform::IoStatus write_through_temp_file(
    const std::filesystem::path& path, std::string_view bytes,
    platform::FileServices& files = platform::default_file_services());

// The whole file as UTF-8 text; a missing file is first restored from its newest
// leftover temporary copy.
platform::IoResult<std::string> read_with_temp_fallback(
    const std::filesystem::path& path,
    platform::FileServices& files = platform::default_file_services());

// Restores a missing file from its newest leftover temporary copy; reports nothing.
void restore_from_temp_copy(const std::filesystem::path& path,
                            platform::FileServices& files = platform::default_file_services());

// The newest leftover temporary copy of `path`: "<stem>.tmp" or any longer name
// beginning with "<stem>.tmp" beside it; among equal times the later one listed.
std::optional<std::filesystem::path> find_temp_copy(
    const std::filesystem::path& path,
    platform::FileServices& files = platform::default_file_services());

}  // namespace tovik::core
