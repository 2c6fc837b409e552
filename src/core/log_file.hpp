// Appending one line to a log that is moved aside once it grows too large. Shared
// by the debug log and the front-end error log; every failure only loses the line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/file_services.hpp"

namespace tovik::core {

// A log above this size is moved to "<name>.log.1" before the next line.
inline constexpr std::uint64_t kLogRotateAboveBytes = 5'242'880;

// Rotates `path` when it is above the limit, then opens it for appending (creating
// the file, not its folder), writes `line` whole and closes it.
// A `private_file` is opened through open_private_for_append: for a log in a
// folder that other users may reach.
void append_log_line(const std::filesystem::path& path, std::string_view line,
                     platform::FileServices& files, bool private_file = false);

}  // namespace tovik::core
