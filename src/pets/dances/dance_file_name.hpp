// The one rule a dance clip's file name must pass before it is joined to a
// folder: names come from the service's library document, from the pages and
// from the local API's request paths, so nothing else may decide what reaches
// the file system.
#pragma once

#include <string_view>

namespace tovik::pets {

// The only pet that dances; every dance operation compares the id exactly.
inline constexpr std::string_view kDancePetId = "capybara";

// A clip that is never listed, read, served or downloaded, and that is deleted
// from the download folder whenever it shows up there.
inline constexpr std::string_view kReservedDanceFile = "dance-07.webm";

// 1 to 128 bytes ending in ".webm" (any ASCII case), without "/", "\" or a NUL
// byte, not starting with ".". A NUL would cut the name short at the system
// call, so "x\0/../y.webm" could otherwise name another file.
bool is_valid_dance_file_name(std::string_view name) noexcept;

// kReservedDanceFile in any ASCII case.
bool is_reserved_dance_file_name(std::string_view name) noexcept;

// Passes the rule and is not the reserved name.
bool is_usable_dance_file_name(std::string_view name) noexcept;

}  // namespace tovik::pets
