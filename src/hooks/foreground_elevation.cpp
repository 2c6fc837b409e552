// The elevated-foreground probe.
#include "hooks/foreground_elevation.hpp"

namespace tovik::hooks {

bool is_foreground_elevated(platform::Desktop& desktop, platform::Processes& processes) {
  const platform::WindowHandle foreground = desktop.foreground_window();
  if (!foreground) return false;
  const std::uint32_t owner = desktop.window_owner(foreground).process_id;
  if (owner == 0 || owner == processes.current_process_id()) return false;
  const auto elevation = processes.elevation(owner);
  if (!elevation) return true;  // not even a limited query is allowed: treat as elevated
  return *elevation == platform::Elevation::elevated;
}

}  // namespace tovik::hooks
