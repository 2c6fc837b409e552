// The tray's pictures, compiled into the program from icons/: the application
// icon (the shell's default window icon) and the disguise shown in boss mode,
// the same picture the settings page shows beside the disguise switch.
#pragma once

#include <cstdint>
#include <span>

namespace tovik::commands {

std::span<const std::uint8_t> app_icon_png();
std::span<const std::uint8_t> tray_disguise_png();

}  // namespace tovik::commands
