// The application in the foreground, for the pet's app scenes: its
// executable's file name and its window's title. The desktop, a taskbar and
// this program's own windows name no application.
#pragma once

#include <optional>
#include <string>

#include "platform/desktop.hpp"
#include "platform/processes.hpp"
#include "support/json.hpp"

namespace tovik::hooks {

// What QueryFullProcessImageNameW and GetWindowTextW read into their buffers,
// the terminating zero included.
inline constexpr std::size_t kImagePathBufferUnits = 1024;
inline constexpr std::size_t kTitleBufferUnits = 512;

struct ForegroundApp {
  std::string exeName;  // "" when the process or its image cannot be read
  std::string title;    // at most 511 UTF-16 units of the window's text
  friend bool operator==(const ForegroundApp&, const ForegroundApp&) = default;
};

// The page command. Never fails.
std::optional<ForegroundApp> get_foreground_app(platform::Desktop& desktop, platform::Processes& processes);

// {exeName, title} in that order, or null.
support::json::OrderedValue foreground_app_json(const std::optional<ForegroundApp>& app);

// The last component of a Windows path; none for a path that ends in a
// separator or in "." or "..".
std::optional<std::u16string> final_path_component(std::u16string_view path);

// The window's text as GetWindowTextW with a 512-unit buffer gives it, as UTF-8.
std::string window_title(platform::Desktop& desktop, platform::WindowHandle window);

}  // namespace tovik::hooks
