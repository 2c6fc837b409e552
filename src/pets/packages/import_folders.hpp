// The import's own folders beside the pets: a staging folder in which a new
// pet is built and a backup folder that holds an older import of the same id
// while the new one moves in. Their names begin with "." (never a pet id) and
// carry the process id, a counter and the wall-clock time, so that two imports
// at once, in one program or in two, never share one; a leftover of an import
// that was cut short is removed by a later import once it is old.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/file_services.hpp"

namespace tovik::pets {

inline constexpr std::string_view kStagingPrefix = ".tmp-import-";
inline constexpr std::string_view kBackupPrefix = ".bak-import-";
// Far longer than any import takes.
inline constexpr std::chrono::hours kStaleImportFolderAge{24};
// An import makes its two renames back to back; a backup this old whose pet is
// missing belongs to an import that was cut short between them.
inline constexpr std::chrono::minutes kUnfinishedImportAge{1};

// "{prefix}{pid}-{counter}-{unix ms}"; the counter is process-wide.
std::string unique_import_folder_name(std::string_view prefix, std::uint32_t pid, std::uint64_t unix_ms);

// The wall-clock time a name of ours carries, or none for any other name.
std::optional<std::uint64_t> import_folder_time(std::string_view name);

// Sweeps the import's own folders in `pets_dir`, aged by the time in their name
// or, for a name without one (older versions wrote other names), by their
// modification time: a staging folder older than kStaleImportFolderAge is
// removed; a backup whose pet folder is missing is put back in its place once
// older than kUnfinishedImportAge, and one whose pet is there is removed once
// older than kStaleImportFolderAge. A backup whose pet cannot be told is kept.
// Errors are ignored; nothing else is touched.
void remove_stale_import_folders(const std::filesystem::path& pets_dir, platform::FileServices& files,
                                 platform::Clock& clock);

}  // namespace tovik::pets
