// The shell's tray icons as status-notifier items (libayatana-appindicator3).
// Without a tray host on the session bus there is no tray: one line says so and
// the icons stay in the shell's record only. Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "shell/tray.hpp"

namespace tovik::shell::desktop {

class GtkTray {
 public:
  using Click = std::function<void(const std::string& icon_id, const std::string& item_id)>;
  GtkTray(std::filesystem::path icon_dir, Click click, std::function<void(std::string_view)> diagnostic);
  ~GtkTray();
  GtkTray(const GtkTray&) = delete;
  GtkTray& operator=(const GtkTray&) = delete;

  // Shows the icon as the record has it now.
  void update(const TrayIconState& state);
  bool shown() const { return !indicators_.empty(); }

 private:
  struct Indicator;
  bool host_available();

  std::filesystem::path icon_dir_;
  Click click_;
  std::function<void(std::string_view)> diagnostic_;
  std::map<std::string, std::unique_ptr<Indicator>, std::less<>> indicators_;
  int host_ = -1;  // unknown, 0 none, 1 present
  int icon_serial_ = 0;
};

}  // namespace tovik::shell::desktop
