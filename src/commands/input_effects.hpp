// What the desktop input code asks of the layers above the platform: events
// to the pages, hiding and showing windows by label, the tray, running a task
// on the main (UI) thread, and the two settings values the boss key uses.
// The shell and the settings store implement these; tests record them.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "platform/types.hpp"

#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::commands {

class InputEffects {
 public:
  virtual ~InputEffects() = default;
  // To every page; a failed emit is not the input code's to report.
  virtual void emit(std::string_view event, const support::json::Value& payload) = 0;
  // A window with no such label is an error the caller may ignore.
  virtual Status hide_window(std::string_view label) = 0;
  virtual Status show_window(std::string_view label) = 0;
  // Where the window still takes the mouse while it lets the cursor through
  // (physical pixels from its outer top-left corner); empty: nowhere.
  virtual void set_window_cursor_region(std::string_view label, std::vector<platform::Rect> region) = 0;
  virtual void refresh_tray_appearance() = 0;
  virtual void refresh_tray_menu() = 0;
  // Queues `task` for the main thread without waiting; false when it cannot be handed over.
  virtual bool run_on_main_thread(std::function<void()> task) = 0;
};

class BossKeySettings {
 public:
  virtual ~BossKeySettings() = default;
  // The setting petVisible, from a snapshot of the settings.
  virtual bool pet_visible() = 0;
  // Saves bossKeyEnabled through the locked update, without telling the pages.
  virtual Status save_boss_key_enabled(bool enabled) = 0;
};

}  // namespace tovik::commands
