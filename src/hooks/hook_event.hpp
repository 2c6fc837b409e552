// The message of the hook sink channel: a page event with its payload, or a
// boss toggle. Kept as plain data so that a hook procedure sends one without
// allocating; the sink builds the JSON.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/json.hpp"

namespace tovik::hooks {

inline constexpr std::string_view kGateChangedEvent = "gate-changed";
inline constexpr std::string_view kHotkeyDanceEvent = "hotkey-dance";
inline constexpr std::string_view kPetContextMenuEvent = "pet-context-menu";
inline constexpr std::string_view kPetMenuDismissEvent = "pet-menu-dismiss";
inline constexpr std::string_view kPetForceInteractiveEvent = "pet-force-interactive";
inline constexpr std::string_view kSystemUnlockedEvent = "system-unlocked";
inline constexpr std::string_view kBossKeyEvent = "boss-key";

struct HookEvent {
  enum class Kind : std::uint8_t {
    gate_changed,           // {"pressed": pressed}
    hotkey_dance,           // null
    pet_context_menu,       // {"x": x, "y": y}
    pet_menu_dismiss,       // {}
    pet_force_interactive,  // {"x": x, "y": y}
    boss_toggle,            // not an event: the sink runs the toggle
  };
  Kind kind = Kind::pet_menu_dismiss;
  bool pressed = false;
  double x = 0;
  double y = 0;

  static HookEvent gate_changed(bool pressed) { return {Kind::gate_changed, pressed, 0, 0}; }
  static HookEvent hotkey_dance() { return {Kind::hotkey_dance, false, 0, 0}; }
  static HookEvent context_menu(double x, double y) { return {Kind::pet_context_menu, false, x, y}; }
  static HookEvent menu_dismiss() { return {Kind::pet_menu_dismiss, false, 0, 0}; }
  static HookEvent force_interactive(double x, double y) { return {Kind::pet_force_interactive, false, x, y}; }
  static HookEvent boss_toggle() { return {Kind::boss_toggle, false, 0, 0}; }

  bool is_boss_toggle() const { return kind == Kind::boss_toggle; }
  // The page event's name and payload (not for a boss toggle).
  std::string_view event_name() const;
  support::json::Value payload() const;
};

}  // namespace tovik::hooks
