// The tray icon: an image from PNG bytes, a tooltip, a menu of text items whose
// clicks reach a handler on the main loop, and whether a left click opens it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tovik::shell {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4
};

Result<RgbaImage> decode_png(std::span<const std::uint8_t> png);

struct TrayMenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
  std::optional<std::string> accelerator;
};

using TrayMenu = std::vector<TrayMenuItem>;

struct TrayIconSpec {
  std::string id;
  TrayMenu menu;
  std::string tooltip;
  std::optional<RgbaImage> icon;
  bool menu_on_left_click = true;
  std::function<void(const std::string& item_id)> on_menu_event;  // runs on the main loop
};

// State of one icon, as the desktop shows it. Changes go through the Shell,
// which performs them on the main loop.
struct TrayIconState {
  std::string id;
  TrayMenu menu;
  std::string tooltip;
  std::optional<RgbaImage> icon;
  bool menu_on_left_click = true;
  bool visible = true;
};

}  // namespace tovik::shell
