// Names and payloads of the hook sink's page events.
#include "hooks/hook_event.hpp"

namespace tovik::hooks {

// Two switches over the kind turn a hook event into the page event's name and JSON body, and both
// must cover a newly added kind. A boss toggle is no page event, so it falls through to an empty
// name and null.
std::string_view HookEvent::event_name() const {
  switch (kind) {
    case Kind::gate_changed: return kGateChangedEvent;
    case Kind::hotkey_dance: return kHotkeyDanceEvent;
    case Kind::pet_context_menu: return kPetContextMenuEvent;
    case Kind::pet_menu_dismiss: return kPetMenuDismissEvent;
    case Kind::pet_force_interactive: return kPetForceInteractiveEvent;
    case Kind::boss_toggle: break;
  }
  return {};
}

support::json::Value HookEvent::payload() const {
  using Value = support::json::Value;
  switch (kind) {
    case Kind::gate_changed: return Value{{"pressed", pressed}};
    case Kind::pet_context_menu:
    case Kind::pet_force_interactive: return Value{{"x", x}, {"y", y}};
    case Kind::pet_menu_dismiss: return Value::object();
    // The dance hotkey has a name but carries no data, so null is its whole payload.
    case Kind::hotkey_dance:
    case Kind::boss_toggle: break;
  }
  return nullptr;
}

}  // namespace tovik::hooks
