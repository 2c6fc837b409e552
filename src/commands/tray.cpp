// Tray menu, icon and tooltip.
#include "commands/tray.hpp"

#include "commands/tray_icons.hpp"
#include "commands/web_windows.hpp"
#include "core/settings_store.hpp"

namespace tovik::commands {

namespace {

// Builds the tray's menu, icon and tooltip from a settings snapshot and the bossActive flag, and
// carries out the clicks. Nothing here watches those two values: after a change of language,
// disguise or boss mode the refresh functions have to be called for the tray to follow. Both
// refreshes do nothing while the tray does not exist. Clicks come back as item ids, so building
// and handling share the same id constants.
struct TrayTexts {
  const char* settings;
  const char* show;
  const char* hide;
  const char* disarm;
  const char* quit;
  const char* boss_tooltip;
};

// Filled by position: a new or moved field must change in both tables, and as all are plain
// strings the compiler would not notice a swap.
constexpr TrayTexts kChinese{"打开设置", "显示精灵", "隐藏精灵", "解除警报", "退出", "已隐藏（老板键）"};
constexpr TrayTexts kEnglish{"Open Settings", "Show Pet", "Hide Pet", "Disarm Alert", "Quit", "Hidden (boss key)"};

const TrayTexts& texts_for(const core::PetSettings& settings) {
  // Exact match: any value but "en", even "EN" or an empty one, gives Chinese.
  return settings.language == "en" ? kEnglish : kChinese;
}

shell::TrayMenuItem text_item(std::string_view id, std::string label) {
  return shell::TrayMenuItem{.id = std::string(id), .text = std::move(label), .enabled = true, .accelerator = {}};
}

}  // namespace

shell::TrayMenuItem tray_disarm_item(std::string label) { return text_item(kTrayDisarm, std::move(label)); }

Result<shell::TrayMenu> build_tray_menu(core::AppState& state) {
  const core::PetSettings settings = core::snapshot_settings(state.settings);
  const bool boss_active = state.bossActive.load();
  const TrayTexts& t = texts_for(settings);
  shell::TrayMenu menu;
  menu.reserve(5);
  menu.push_back(text_item(kTraySettings, t.settings));
  menu.push_back(text_item(kTrayShow, t.show));
  menu.push_back(text_item(kTrayHide, t.hide));
  // Present only during boss mode, so the menu has five entries then and four otherwise.
  if (boss_active) menu.push_back(tray_disarm_item(t.disarm));
  menu.push_back(text_item(kTrayQuit, t.quit));
  return menu;
}

Status create_tray(shell::Shell& app, core::AppState& state, BossModeSwitch leave_boss_mode) {
  auto menu = build_tray_menu(state);
  if (!menu) return fail(std::move(menu.error()));
  shell::TrayIconSpec spec{
      .id = std::string(kTrayId),
      .menu = std::move(*menu),
      .tooltip = std::string(kProductTooltip),
      .icon = app.default_window_icon(),
      .menu_on_left_click = false,
      // AppState and the shell live until the process ends.
      .on_menu_event = [&app, &state, leave = std::move(leave_boss_mode)](const std::string& item_id) {
        handle_tray_menu_event(app, state, leave, item_id);
      },
  };
  return app.create_tray(std::move(spec));
}

void refresh_tray_menu(shell::Shell& app, core::AppState& state) {
  auto menu = build_tray_menu(state);
  if (!menu) return;
  if (!app.tray(kTrayId)) return;
  (void)app.set_tray_menu(kTrayId, std::move(*menu));
}

// Three looks: boss mode with the disguise shows the disguise picture and the product tooltip;
// boss mode without it, the default icon and the boss tooltip; otherwise the default icon and the
// product tooltip.
void refresh_tray_appearance(shell::Shell& app, core::AppState& state) {
  if (!app.tray(kTrayId)) return;
  const core::PetSettings settings = core::snapshot_settings(state.settings);
  const std::string boss_tooltip = texts_for(settings).boss_tooltip;
  const bool boss_active = state.bossActive.load();
  if (boss_active && settings.trayDisguiseEnabled) {
    // Decoded each time: the picture is small and this happens on a key press.
    if (auto disguise = shell::decode_png(tray_disguise_png())) (void)app.set_tray_icon(kTrayId, std::move(*disguise));
    (void)app.set_tray_tooltip(kTrayId, std::string(kProductTooltip));
    // Without this return the default icon and the boss tooltip would replace the disguise at
    // once.
    return;
  }
  // With no default icon the present picture stays and only the tooltip changes.
  if (auto icon = app.default_window_icon()) (void)app.set_tray_icon(kTrayId, std::move(*icon));
  (void)app.set_tray_tooltip(kTrayId, boss_active ? boss_tooltip : std::string(kProductTooltip));
}

void handle_tray_menu_event(shell::Shell& app, core::AppState& state, const BossModeSwitch& leave_boss_mode,
                            std::string_view item_id) {
  // An id that matches no branch is ignored.
  if (item_id == kTraySettings) {
    (void)show_window_by_label(app, kSettingsLabel);
  } else if (item_id == kTrayShow) {
    (void)set_pet_visible(app, state, true);
  } else if (item_id == kTrayHide) {
    (void)set_pet_visible(app, state, false);
  } else if (item_id == kTrayDisarm) {
    // False means leave boss mode; the flag and the menu are not touched here, that is up to the
    // switch.
    if (leave_boss_mode) leave_boss_mode(false);
  } else if (item_id == kTrayQuit) {
    app.exit(0);
  }
}

}  // namespace tovik::commands
