// Data files are never written in place: the new content goes to a temporary file
// beside the target, is forced to the disk and renamed over it, so the target only
// ever holds a complete file. A write cut short leaves its temporary file behind,
// and the readers restore a missing target from the newest such leftover that
// holds a whole document.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/file_services.hpp"
#include "support/result.hpp"

namespace tovik::core {

// The settings and intimacy files are a few kilobytes; one far larger than this
// is not ours and would be rewritten and flushed whole by every save.
inline constexpr std::uint64_t kMaxDataFileBytes = 4 * 1024 * 1024;

// A leftover older than the target by more than this belongs to no write still
// under way (of this program or of another instance sharing the folder).
inline constexpr std::chrono::minutes kStaleTempCopyAge{1};

// Whether a leftover's text is a whole document of its file (it parses, and a
// write cut short before its first byte does not count).
using CopyCheck = std::function<bool(std::string_view text)>;

// One start-up diagnostic line ("[tovik] …", no line end).
using DiagnosticLine = std::function<void(std::string_view)>;

// What a loader learns of its data file.
struct DataFileText {
  // The file's text, or why it could not be read (not_found: neither the file
  // nor any leftover is there).
  platform::IoResult<std::string> text;
  // The file was missing and no leftover passed the check: the newest one was
  // put in its place all the same, to be kept aside as an unreadable file.
  bool restored_unchecked_copy = false;
};

// Reads the data file as UTF-8 text of at most `max_bytes` (a longer file is an
// invalid_data error). A missing file is first restored from the newest leftover
// that passes `complete`.
DataFileText read_data_file(const std::filesystem::path& path, platform::FileServices& files,
                            const CopyCheck& complete, std::uint64_t max_bytes = kMaxDataFileBytes);

// Removes the leftovers of `path` that are older than the file itself by more
// than kStaleTempCopyAge. Errors are ignored.
void remove_stale_temp_copies(const std::filesystem::path& path, platform::FileServices& files);

// Before the first save replaces a data file that could not be read, its content
// is kept beside it as "{path}.unreadable-{unix ms}" (a second name for the same
// file, or a copy), so the file stays in place until the new one is on the disk
// and nothing the user had is lost. Writes "[tovik] {what} could not be read;
// kept it as {aside}". A file gone in the meantime is no error.
Status keep_unreadable_file_aside(const std::filesystem::path& path, std::string_view what,
                                  platform::FileServices& files, platform::Clock& clock,
                                  const DiagnosticLine& diagnostic);

// Replaces the file at `path` with `bytes` through "<stem>.tmp-{pid}-{counter}".
// On failure the error of the step that failed; after a failed write or flush the
// temporary file is left behind, after a failed rename it is deleted. A
// successful write removes the stale leftovers (remove_stale_temp_copies).
platform::IoStatus write_through_temp_file(
    const std::filesystem::path& path, std::string_view bytes,
    platform::FileServices& files = platform::default_file_services());

// The whole file as UTF-8 text; a missing file is first restored from its newest
// leftover temporary copy that passes `complete` (every copy without one).
platform::IoResult<std::string> read_with_temp_fallback(
    const std::filesystem::path& path,
    platform::FileServices& files = platform::default_file_services(), const CopyCheck& complete = {});

// Restores a missing file from its newest leftover temporary copy that passes
// `complete`; reports nothing.
void restore_from_temp_copy(const std::filesystem::path& path,
                            platform::FileServices& files = platform::default_file_services(),
                            const CopyCheck& complete = {});

// The newest leftover temporary copy of `path`: "<stem>.tmp" or any longer name
// beginning with "<stem>.tmp" beside it; among equal times the later one listed.
std::optional<std::filesystem::path> find_temp_copy(
    const std::filesystem::path& path,
    platform::FileServices& files = platform::default_file_services());

}  // namespace tovik::core
