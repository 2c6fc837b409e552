// Window operations of the back end.
#include "commands/web_windows.hpp"

#include <fmt/format.h>

#include "commands/tray.hpp"
#include "core/settings_changes.hpp"
#include "core/settings_commands.hpp"
#include "core/settings_json.hpp"

namespace tovik::commands {

// Looks windows up by label at call time instead of holding pointers, and copies what other code
// needs to know about the pet and the menu into AppState. cache_pet_geometry fills the pet's
// rectangle, scale factor and handle; handle_window_event then keeps the first two current from
// the shell's events. menu_z_order relies on that cached handle, so the pet must have been cached
// before it can be placed under the menu. open_login and get_login_entry pass one string through
// AppState, written by the first and taken by the second.
std::shared_ptr<shell::WebWindow> find_webview_window(shell::Shell& app, std::string_view label) {
  // The shell drops a window from its set once it is closed for good.
  auto window = app.window(label);
  // A window whose own label differs from the one asked for counts as missing, so callers need
  // only the null check.
  if (!window || window->label() != label) return nullptr;
  return window;
}

// Steps already done are not undone: when focusing fails, the window stays shown and the error is
// returned.
Status show_window_by_label(shell::Shell& app, std::string_view label) {
  auto window = find_webview_window(app, label);
  if (!window) return fail(fmt::format("window not found: {}", label));
  if (auto ok = window->show(); !ok) return ok;
  if (auto ok = window->unminimize(); !ok) return ok;
  return window->set_focus();
}

Status set_pet_visible(shell::Shell& app, core::AppState& state, bool visible) {
  auto pet = find_webview_window(app, kPetLabel);
  if (!pet) return fail("pet window not found");
  if (auto ok = visible ? pet->show() : pet->hide(); !ok) return ok;
  // Stored before the save, so the flag follows the screen even when saving fails; that failure
  // also skips the event and the menu rebuild below.
  state.petVisible.store(visible);
  auto saved = core::update_settings(state.settings, core::pet_visible_change(visible));
  if (!saved) return fail(std::move(saved.error()));
  // Pages keep a copy of the settings and send it back whole: without the
  // news, the next save from a page would undo this choice.
  (void)app.emit(core::kSettingsChangedEvent, core::settings_to_frontend_json(*saved));
  // Comes after the save because the menu is built from the settings.
  refresh_tray_menu(app, state);
  return {};
}

// Works from the flag, not from the window. With the flag true it asks for false; if hiding fails
// the flag stays true and the next toggle tries to hide again. If only the save fails, the flag is
// already false and the next toggle shows the pet.
Result<bool> toggle_pet_visibility(shell::Shell& app, core::AppState& state) {
  const bool visible = !state.petVisible.load();
  if (auto ok = set_pet_visible(app, state, visible); !ok) return fail(std::move(ok.error()));
  return visible;
}

void apply_pet_always_on_top(shell::Shell& app, bool on) {
  if (auto pet = find_webview_window(app, kPetLabel)) (void)pet->set_always_on_top(on);
}

void cache_pet_geometry(shell::WebWindow& window, core::AppState& state) {
  if (auto position = window.outer_position()) {
    state.petRect.x.store(position->x);
    state.petRect.y.store(position->y);
  }
  if (auto size = window.outer_size()) {
    state.petRect.width.store(static_cast<std::int32_t>(size->width));
    state.petRect.height.store(static_cast<std::int32_t>(size->height));
  }
  if (auto factor = window.scale_factor()) state.set_scale_factor(*factor);
  state.petHwnd.store(window.native_handle());
}

Status open_login(shell::Shell& app, core::AppState& state, std::optional<std::string> entry) {
  {
    // The inner block ends the lock before the window is shown and the event goes out, so a page
    // that answers by asking for the entry finds it stored and the lock free.
    auto stored = state.loginEntry.lock();
    if (!stored) return fail(std::move(stored.error()));
    **stored = std::move(entry).value_or(std::string());
  }
  // If showing fails, the entry stays stored until it is taken or overwritten.
  if (auto ok = show_window_by_label(app, kLoginLabel); !ok) return ok;
  (void)app.emit(kLoginOpenEvent, nullptr);
  return {};
}

Result<std::string> get_login_entry(core::AppState& state) {
  auto stored = state.loginEntry.lock();
  if (!stored) return fail(std::move(stored.error()));
  // Read and cleared under one lock, so two callers cannot both receive the same entry.
  return std::exchange(**stored, std::string());
}

Status menu_z_order(shell::Shell& app, core::AppState& state, platform::Desktop& desktop, bool open) {
  if (!open) {
    state.menuHwnd.store({});
    return {};
  }
  auto menu = find_webview_window(app, kMenuLabel);
  if (!menu) return fail("menu window not found");
  const platform::WindowHandle menu_handle = menu->native_handle();
  state.menuHwnd.store(menu_handle);
  const platform::WindowHandle pet = state.petHwnd.load();
  // With no pet handle cached, the menu's handle is still recorded and the call succeeds without
  // reordering. The closure borrows this function's locals, so it is valid only while this call
  // runs.
  if (pet) {
    // The z-order belongs to the main thread like every other window change.
    (void)app.loop().run_on_main(
        [&] { (void)desktop.set_z_order(pet, platform::ZPlacement::after(menu_handle)); });
  }
  return {};
}

Status set_window_geometry(shell::Shell& app, core::AppState& state, std::string_view label, std::int32_t x,
                           std::int32_t y, std::uint32_t width, std::uint32_t height) {
  auto window = find_webview_window(app, label);
  if (!window) return fail(fmt::format("window not found: {}", label));
  // A call that only moves the window, say one already 350 by 560 and asked for 350 by 560, skips
  // the resize.
  auto inner = window->inner_size();
  if (!inner) return fail(std::move(inner.error()));
  if (inner->width != width || inner->height != height) {
    if (auto ok = window->set_size({width, height}); !ok) return ok;
  }
  if (auto ok = window->set_position({x, y}); !ok) return ok;
  // The menu's cache takes the requested numbers, while the pet's is read back from the window as
  // outer position and size. A failed resize or move has returned before this, leaving both caches
  // as they were.
  if (label == kMenuLabel) {
    state.menuRect.x.store(x);
    state.menuRect.y.store(y);
    state.menuRect.width.store(static_cast<std::int32_t>(width));
    state.menuRect.height.store(static_cast<std::int32_t>(height));
  } else if (label == kPetLabel) {
    cache_pet_geometry(*window, state);
  }
  return {};
}

void handle_window_event(core::AppState& state, shell::WebWindow& window, shell::WindowEvent& event) {
  const std::string& label = window.label();
  using Kind = shell::WindowEvent::Kind;
  switch (event.kind) {
    case Kind::moved:
      if (label == kPetLabel) {
        state.petRect.x.store(event.position.x);
        state.petRect.y.store(event.position.y);
      }
      break;
    case Kind::resized:
      if (label == kPetLabel) {
        state.petRect.width.store(static_cast<std::int32_t>(event.size.width));
        state.petRect.height.store(static_cast<std::int32_t>(event.size.height));
      }
      break;
    case Kind::scale_factor_changed:
      if (label == kPetLabel) state.set_scale_factor(event.scale_factor);
      break;
    case Kind::close_requested:
      // A window closed for good can no longer be found by label, so these three are kept for the
      // next show. The pet, its menu and the guide are not listed, so a close request for them
      // goes ahead.
      if (label == kSettingsLabel || label == kShareLabel || label == kLoginLabel) {
        event.prevent_close();
        (void)window.hide();
      }
      break;
    case Kind::focused:
    case Kind::destroyed:
      break;
  }
}

}  // namespace tovik::commands
