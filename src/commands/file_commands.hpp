// The share page's export of a rendered card (GIF or MP4) to a path the user
// chose, and the settings page's read of a chosen picture as a data URL. Both
// reach files outside the data folder, so the export refuses system and
// start-up folders and writes only through a temporary file of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/file_services.hpp"
#include "platform/os_services.hpp"
#include "support/result.hpp"

namespace tovik::commands {

inline constexpr std::uint64_t kMaxExportBytes = 268'435'456;  // 256 MiB of decoded data
inline constexpr std::uint64_t kMaxImageReadBytes = 20'971'520;  // 20 MiB

// Folders named by these variables, and anything below them, take no export.
inline constexpr std::string_view kProtectedFolderVariables[] = {"SystemRoot", "windir", "ProgramFiles",
                                                                 "ProgramFiles(x86)", "ProgramW6432"};

// Lower-case ASCII, "/" as "\", without the extended-length prefix: the form
// the folder tests compare.
std::string normalize_export_folder(std::string_view folder);

// Why the folder (already resolved) takes no export, or nothing.
Status check_export_folder(std::string_view normalized_folder, platform::OsServices& os);

Status write_binary_file(platform::FileServices& files, platform::OsServices& os, std::string_view path,
                         std::string_view data_base64, std::uint64_t max_bytes = kMaxExportBytes);

// "image/png", "image/jpeg", "image/webp" or "image/gif" by the first bytes; "" for none.
std::string_view sniff_image_mime(std::string_view bytes);

Result<std::string> read_file_data_url(platform::FileServices& files, std::string_view path);

}  // namespace tovik::commands
