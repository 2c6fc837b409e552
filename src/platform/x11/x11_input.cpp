// Global input from the X server: raw events into the model's input road, the
// pointer, the keys and the idle time on demand, and hotkeys as key grabs.

#include "platform/x11/x11_keys.hpp"
#include "platform/x11/x11_session_impl.hpp"

#include <algorithm>

namespace tovik::platform::x11 {

namespace {

// A modifier bit whose keys include `keysym`; 0 when it is on none.
unsigned int modifier_of(Display* dpy, XModifierKeymap* map, unsigned long keysym) {
  const KeyCode code = XKeysymToKeycode(dpy, keysym);
  if (code == 0) return 0;
  for (int mod = 0; mod < 8; ++mod) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      if (map->modifiermap[mod * map->max_keypermod + i] == code) return 1u << mod;
    }
  }
  return 0;
}

}  // namespace

void X11Session::Impl::read_keyboard_layout() {
  Display* dpy = events->display();
  int low = 0, high = 0;
  XDisplayKeycodes(dpy, &low, &high);
  std::array<std::uint32_t, 256> keys{};
  for (int code = std::max(low, 0); code <= std::min(high, 255); ++code) {
    keys[static_cast<std::size_t>(code)] =
        virtual_key_of_keysym(XkbKeycodeToKeysym(dpy, static_cast<KeyCode>(code), 0, 0));
  }
  XModifierKeymap* map = XGetModifierMapping(dpy);
  std::lock_guard hold(keys_mutex);
  key_of_code = keys;
  caps_lock = LockMask;
  num_lock = map != nullptr ? modifier_of(dpy, map, XK_Num_Lock) : 0;
  scroll_lock = map != nullptr ? modifier_of(dpy, map, XK_Scroll_Lock) : 0;
  if (map != nullptr) XFreeModifiermap(map);
}

void X11Session::Impl::flush_motion() {
  if (!motion_pending) return;
  motion_pending = false;
  if (auto at = input.cursor_position()) {
    last_raw_input_tick.store(input.tick_count());
    model.inject_mouse({.action = sim::MouseInput::Action::move, .at = *at});
  }
}

void X11Session::Impl::on_key(unsigned int keycode, bool down) {
  if (keycode >= keys_down.size()) return;
  // A key reaches here twice while one of our grabs is active (raw and grabbed),
  // and the server gives no raw release for a key whose press our grab took:
  // each change of a key counts once, from whichever report brings it first.
  if (keys_down[keycode] == down) return;
  keys_down[keycode] = down;
  std::uint32_t key = 0;
  {
    std::lock_guard hold(keys_mutex);
    key = key_of_code[keycode];
  }
  if (key == 0) return;
  flush_motion();
  last_raw_input_tick.store(input.tick_count());
  model.inject_key({.virtual_key = key, .down = down});
}

void X11Session::Impl::on_raw_event(int type, unsigned int detail) {
  using Action = sim::MouseInput::Action;
  switch (type) {
    case XI_RawMotion:
      motion_pending = true;
      return;
    case XI_RawKeyPress:
    case XI_RawKeyRelease:
      on_key(detail, type == XI_RawKeyPress);
      return;
    case XI_RawButtonPress:
    case XI_RawButtonRelease: {
      const bool down = type == XI_RawButtonPress;
      Action action;
      switch (detail) {
        case 1: action = down ? Action::left_down : Action::left_up; break;
        case 2: action = down ? Action::middle_down : Action::middle_up; break;
        case 3: action = down ? Action::right_down : Action::right_up; break;
        default: return;  // wheel steps and extra buttons
      }
      motion_pending = false;
      auto at = input.cursor_position();
      if (!at) return;
      last_raw_input_tick.store(input.tick_count());
      model.inject_mouse({.action = action, .at = *at});
      return;
    }
    default:
      return;
  }
}

// ---- the program's view ----

Result<HookHandle> X11Input::install_keyboard_hook(KeyboardHook hook) {
  return s_.instance->input().install_keyboard_hook(std::move(hook));
}
Result<HookHandle> X11Input::install_mouse_hook(MouseHook hook) {
  return s_.instance->input().install_mouse_hook(std::move(hook));
}
Status X11Input::remove_hook(HookHandle hook) { return s_.instance->input().remove_hook(hook); }
Status X11Input::register_raw_keyboard(WindowHandle sink, bool background) {
  return s_.instance->input().register_raw_keyboard(sink, background);
}
Result<RawInput> X11Input::read_raw_input(std::int64_t handle) { return s_.instance->input().read_raw_input(handle); }
std::uint64_t X11Input::tick_count_64() { return s_.instance->input().tick_count_64(); }
std::uint32_t X11Input::tick_count() { return s_.instance->input().tick_count(); }
Status X11Input::register_session_notifications(WindowHandle window) {
  return s_.instance->input().register_session_notifications(window);
}

Status X11Input::register_hotkey(WindowHandle window, int id, std::uint32_t modifiers, std::uint32_t virtual_key) {
  const unsigned long keysym = keysym_of_virtual_key(virtual_key & 0xFF);
  // The model first: it checks the window's thread and the id, and turns the
  // grabbed press into the hotkey message after the hooks saw it.
  if (auto registered = s_.instance->input().register_hotkey(window, id, modifiers, virtual_key); !registered) {
    return registered;
  }
  Status outcome = fail("register hotkey: the key has no place on this keyboard");
  s_.run_on_thread([&] {
    Connection& x = *s_.events;
    const KeyCode code = keysym != 0 ? XKeysymToKeycode(x.display(), keysym) : 0;
    if (code == 0) return;
    std::vector<unsigned int> states;
    {
      std::lock_guard hold(s_.keys_mutex);
      states = lock_combinations(modifier_mask(modifiers), s_.caps_lock, s_.num_lock, s_.scroll_lock);
    }
    x.begin_trap();
    for (unsigned int state : states) XGrabKey(x.display(), code, state, x.root(), 0, GrabModeAsync, GrabModeAsync);
    const int error = x.end_trap();
    if (error != 0) {
      // Another client holds one of the combinations; give back the ones we got.
      for (unsigned int state : states) XUngrabKey(x.display(), code, state, x.root());
      XSync(x.display(), 0);
      outcome = fail(error == BadAccess ? "register hotkey: the key is held by another program"
                                        : "register hotkey: the X server refused the key grab");
      return;
    }
    s_.grabs.push_back({window, id, code, std::move(states)});
    outcome = {};
  });
  if (!outcome) (void)s_.instance->input().unregister_hotkey(window, id);
  return outcome;
}

Status X11Input::unregister_hotkey(WindowHandle window, int id) {
  Status outcome = s_.instance->input().unregister_hotkey(window, id);
  s_.run_on_thread([&] {
    Connection& x = *s_.events;
    auto it = std::ranges::find_if(s_.grabs, [&](const Grab& g) { return g.window == window && g.id == id; });
    if (it == s_.grabs.end()) return;
    for (unsigned int state : it->modifier_states) XUngrabKey(x.display(), it->keycode, state, x.root());
    XSync(x.display(), 0);
    s_.grabs.erase(it);
  });
  return outcome;
}

// The pointer as the server has it; a reading less than 2 ms old stands for now.
// Called with queries_mutex held.
static const X11Session::Impl::PointerReading& read_pointer(X11Session::Impl& s) {
  const auto now = std::chrono::steady_clock::now();
  auto& last = s.last_pointer;
  if (last.at != std::chrono::steady_clock::time_point{} && now - last.at < std::chrono::milliseconds(2)) return last;
  Connection& x = *s.queries;
  Window root_back = 0, child = 0;
  int win_x = 0, win_y = 0;
  last.mask = 0;
  last.on_screen =
      XQueryPointer(x.display(), x.root(), &root_back, &child, &last.x, &last.y, &win_x, &win_y, &last.mask) != 0;
  last.at = now;
  return last;
}

Result<Point> X11Input::cursor_position() {
  std::lock_guard hold(s_.queries_mutex);
  const auto& pointer = read_pointer(s_);
  if (!pointer.on_screen) return fail("read cursor position: the pointer is on another screen");
  return Point{pointer.x, pointer.y};
}

bool X11Input::is_key_down(std::uint32_t virtual_key) {
  const std::uint32_t key = virtual_key & 0xFF;
  std::lock_guard hold(s_.queries_mutex);
  if (key == vk::kLeftButton || key == vk::kRightButton || key == vk::kMiddleButton) {
    const unsigned int button = key == vk::kLeftButton ? Button1Mask : key == vk::kRightButton ? Button3Mask : Button2Mask;
    return (read_pointer(s_).mask & button) != 0;
  }
  Connection& x = *s_.queries;
  // The generic modifier codes stand for either side.
  auto matches = [key](std::uint32_t code_key) {
    switch (key) {
      case vk::kControl: return code_key == vk::kLeftControl || code_key == vk::kRightControl;
      case vk::kShift: return code_key == vk::kLeftShift || code_key == vk::kRightShift;
      case vk::kAlt: return code_key == vk::kLeftAlt || code_key == vk::kRightAlt;
      default: return code_key == key;
    }
  };
  char keymap[32] = {};
  XQueryKeymap(x.display(), keymap);
  std::lock_guard keys(s_.keys_mutex);
  for (std::size_t code = 0; code < s_.key_of_code.size(); ++code) {
    if (s_.key_of_code[code] == 0 || !matches(s_.key_of_code[code])) continue;
    if (keymap[code / 8] & (1 << (code % 8))) return true;
  }
  return false;
}

// The last input that ran the hooks. The screen saver's idle time would also
// count pointer warps, which move the pointer without any input, and make the
// hooks look silent while nothing can silence them here.
Result<std::uint32_t> X11Input::last_input_tick() {
  const std::uint32_t last = s_.last_raw_input_tick.load();
  if (last == 0) return fail("read last input time: no input seen yet");
  return last;
}

}  // namespace tovik::platform::x11
