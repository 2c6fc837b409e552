// Input of the simulated desktop: the road of an injected key or button through
// the hooks, raw input, hotkeys and the window that receives it.
#include "platform/sim/sim_input.hpp"

#include <algorithm>
#include <ranges>

#include "platform/sim/sim_state.hpp"

namespace tovik::platform::sim {

namespace {

// The usual scan codes of a US keyboard, for reports that carry one.
struct ScanCode {
  std::uint16_t code;
  bool extended;
};

// The two tables run in parallel: a letter's position in kLetters picks its code. Q is at 0 and
// gives 0x10, A is at 10 and gives 0x1E, Z is at 19 and gives 0x2C. A change to one table needs
// the same change in the other.
ScanCode scan_code_of(std::uint32_t key) {
  static constexpr std::string_view kLetters = "QWERTYUIOPASDFGHJKLZXCVBNM";
  static constexpr std::uint16_t kLetterCodes[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                                   0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20, 0x21,
                                                   0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D,
                                                   0x2E, 0x2F, 0x30, 0x31, 0x32};
  if (key >= 'A' && key <= 'Z') {
    return {kLetterCodes[kLetters.find(static_cast<char>(key))], false};
  }
  // Digits 1 to 9 are consecutive from 0x02, so '9' gives 0x0A. Zero sits after nine on the
  // keyboard, not before one, so it needs its own case below.
  if (key >= '1' && key <= '9') return {static_cast<std::uint16_t>(0x02 + (key - '1')), false};
  switch (key) {
    case '0': return {0x0B, false};
    case 0x0D: return {0x1C, false};  // enter
    case 0x1B: return {0x01, false};  // escape
    case 0x20: return {0x39, false};  // space
    case vk::kLeftControl: return {0x1D, false};
    case vk::kRightControl: return {0x1D, true};
    case vk::kLeftShift: return {0x2A, false};
    case vk::kRightShift: return {0x36, false};
    case vk::kLeftAlt: return {0x38, false};
    case vk::kRightAlt: return {0x38, true};
    case vk::kLeftWin: return {0x5B, true};
    case vk::kRightWin: return {0x5C, true};
    // A key without an entry reports scan code 0 unless the injected input brings its own.
    default: return {0, false};
  }
}

// Low-level input names the side of a modifier; the generic code means the left one.
std::uint32_t sided(std::uint32_t key) {
  switch (key) {
    case vk::kControl: return vk::kLeftControl;
    case vk::kShift: return vk::kLeftShift;
    case vk::kAlt: return vk::kLeftAlt;
    default: return key;
  }
}

// Raw reports name modifiers without their side.
std::uint32_t unsided(std::uint32_t key) {
  switch (key) {
    case vk::kLeftControl: case vk::kRightControl: return vk::kControl;
    case vk::kLeftShift: case vk::kRightShift: return vk::kShift;
    case vk::kLeftAlt: case vk::kRightAlt: return vk::kAlt;
    default: return key;
  }
}

// Recomputes the three generic entries from their sides on every change, so releasing left Ctrl
// while right Ctrl is held leaves kControl down. A generic code passed in would be overwritten by
// these lines, which is why inject_key converts it with sided first.
void set_key(std::array<bool, 256>& keys, std::uint32_t key, bool down) {
  keys[key & 0xFF] = down;
  keys[vk::kControl] = keys[vk::kLeftControl] || keys[vk::kRightControl];
  keys[vk::kShift] = keys[vk::kLeftShift] || keys[vk::kRightShift];
  keys[vk::kAlt] = keys[vk::kLeftAlt] || keys[vk::kRightAlt];
}

// Relies on the generic entries that set_key maintains. The Windows key has no generic entry, so
// both sides are tested here.
std::uint32_t held_modifiers(const std::array<bool, 256>& keys) {
  std::uint32_t mods = 0;
  if (keys[vk::kAlt]) mods |= hotkey_mod::kAlt;
  if (keys[vk::kControl]) mods |= hotkey_mod::kControl;
  if (keys[vk::kShift]) mods |= hotkey_mod::kShift;
  if (keys[vk::kLeftWin] || keys[vk::kRightWin]) mods |= hotkey_mod::kWin;
  return mods;
}

bool is_modifier(std::uint32_t key) {
  switch (unsided(key)) {
    case vk::kControl: case vk::kShift: case vk::kAlt: case vk::kLeftWin: case vk::kRightWin:
      return true;
    default:
      return false;
  }
}

// x goes into the low 16 bits and y into the next 16. Masking keeps the sign bits of a negative x
// out of y: (-1, 2) packs to 0x2FFFF.
std::int64_t pack_point(Point p) {
  return static_cast<std::int64_t>((static_cast<std::uint32_t>(p.y) & 0xFFFF) << 16 |
                                   (static_cast<std::uint32_t>(p.x) & 0xFFFF));
}

// Bounds the stored reports when nobody reads them. Once a report has been dropped, read_raw_input
// fails for its handle.
constexpr std::size_t kKeptRawReports = 1024;

}  // namespace

// ---- injection, on the injecting thread ----

HookVerdict SimDesktop::call_hook(std::uint64_t hook_id, const std::function<HookVerdict()>& call) {
  // Runs one hook on the thread that installed it and returns its verdict. The caller must not
  // hold mutex_, since it is taken here.
  Lock lock(mutex_);
  // Looks the hook up again by id, because the injecting method works from a copy of the list and
  // an earlier hook may have removed this one since. A removed hook counts as pass.
  auto installed = [&]() -> const SimHook* {
    for (const SimHook& h : state_->hooks) {
      if (h.id == hook_id) return &h;
    }
    return nullptr;
  };
  const SimHook* hook = installed();
  if (!hook) return HookVerdict::pass;
  // Copied while the lock is held; the hook pointer must not be used after unlocking, when the
  // list may change.
  const std::uint32_t owner = hook->thread_id;
  if (owner == thread_id_locked()) {
    // The callback runs without the mutex because it may call SimInput methods that lock it.
    lock.unlock();
    return call();
  }
  // Stays pass when run_on_thread refuses the thread, so an unresponsive hook cannot block input.
  HookVerdict verdict = HookVerdict::pass;
  // A hook whose thread reads no messages is passed over, as the desktop does
  // once such a hook has timed out.
  run_on_thread(lock, owner, [&] { verdict = call(); });
  return verdict;
}

// Updates the key state first, then asks the hooks, then feeds raw input, hotkeys and the
// foreground window. A swallowing hook stops everything after it, but the key state and last input
// time have already changed. The work is split into two locked sections so that the hooks run
// between them without the mutex.
void SimDesktop::inject_key(const KeyInput& key) {
  // The mask keeps the code inside the 256-entry key table that is indexed directly below.
  const std::uint32_t code = sided(key.virtual_key) & 0xFF;
  const ScanCode usual = scan_code_of(code);
  KeyboardHookEvent event{.virtual_key = code,
                          .scan_code = key.scan_code.value_or(usual.code),
                          .extended = key.extended.value_or(usual.extended)};
  bool repeat = false;
  std::vector<SimHook> hooks;
  {
    std::lock_guard hold(mutex_);
    auto& keys = state_->keys;
    // Must be read before set_key overwrites the entry: a press of a key that is already down is a
    // repeat.
    repeat = key.down && keys[code];
    set_key(keys, code, key.down);
    state_->last_input_tick = now_tick32();
    // Evaluated after set_key, so pressing Alt itself already counts as a system key. Ctrl
    // together with Alt gives the ordinary messages.
    const bool sys = keys[vk::kAlt] && !keys[vk::kControl];
    // On release of Alt the table no longer shows it as held, so sys alone would give kKeyUp; the
    // explicit test of both Alt codes keeps it kSysKeyUp.
    event.message = key.down ? (sys ? msg::kSysKeyDown : msg::kKeyDown)
                             : (sys || code == vk::kLeftAlt || code == vk::kRightAlt ? msg::kSysKeyUp
                                                                                    : msg::kKeyUp);
    event.time = now_tick32();
    // Copies the hooks, so that a callback can install or remove hooks without disturbing the loop
    // that calls them.
    for (const SimHook& h : state_->hooks) {
      if (h.keyboard) hooks.push_back(h);
    }
  }
  // Newest hook first, since install appends to the list.
  for (const SimHook& h : std::views::reverse(hooks)) {
    if (call_hook(h.id, [&] { return h.keyboard(event); }) == HookVerdict::swallow) return;
  }

  Wakes wakes;
  {
    std::lock_guard hold(mutex_);
    SimState& s = *state_;
    // Raw input: every registered sink, in the background only when it asked for it.
    const SimWindow* fg = s.find(s.foreground);
    // Sinks are keyed by process id. A process counts as foreground when it owns the foreground
    // window; otherwise its sink gets the report only if it registered for background input.
    for (const auto& [pid, sink] : s.raw_sinks) {
      const bool foreground = fg && fg->look.process_id == pid;
      if (!foreground && !sink.background) continue;
      // Each sink gets a report and handle of its own, which travels in lparam for read_raw_input.
      const std::int64_t handle = s.next_raw_report++;
      s.raw_reports[handle] = RawInput{
          .kind = RawInput::Kind::keyboard,
          .make_code = event.scan_code,
          .flags = static_cast<std::uint16_t>((key.down ? 0 : RawInput::kBreak) |
                                              (event.extended ? RawInput::kE0 : 0)),
          .virtual_key = unsided(code),
          .message = event.message};
      while (s.raw_reports.size() > kKeptRawReports) s.raw_reports.erase(s.raw_reports.begin());
      post_locked({sink.window, msg::kInput,
                   foreground ? msg::kInputForeground : msg::kInputBackground, handle},
                  wakes);
    }
    // System hotkeys: the holder gets the press, nobody else sees the key.
    bool consumed = false;
    // Modifiers never trigger a hotkey themselves; they only count as held for another key.
    // Releases are not matched either and go on to the foreground window.
    if (key.down && !is_modifier(code)) {
      const std::uint32_t mods = held_modifiers(s.keys);
      for (const SimHotkey& h : s.hotkeys) {
        // The held modifiers must match exactly: with Ctrl and Shift down, a hotkey on Ctrl plus
        // the same key does not fire. kNoRepeat is stripped because it is an option, not a key.
        if (h.virtual_key != code || (h.modifiers & ~hotkey_mod::kNoRepeat) != mods) continue;
        consumed = true;
        // A repeat of a kNoRepeat hotkey posts nothing, yet consumed is already set, so the
        // foreground window does not see the repeat either.
        if (!(repeat && (h.modifiers & hotkey_mod::kNoRepeat))) {
          // lparam holds the key code above bit 16 and the modifiers below it.
          post_locked({h.window, msg::kHotkey, static_cast<std::uint64_t>(h.id),
                       static_cast<std::int64_t>(code) << 16 | mods},
                      wakes);
        }
        break;
      }
    }
    if (!consumed && s.foreground) {
      // Bit 24 marks an extended key, bit 30 a key that was already down, and bit 31 a release.
      // With the repeat count of 1 and scan code 0x1E, a first press of A gives 0x1E0001 and its
      // release 0xC01E0001.
      const std::int64_t flags = (event.extended ? 1LL << 24 : 0) | (repeat ? 1LL << 30 : 0) |
                                 (key.down ? 0 : 3LL << 30);
      post_locked({s.foreground, event.message, code,
                   1 | static_cast<std::int64_t>(event.scan_code) << 16 | flags},
                  wakes);
    }
  }
  // Wake callbacks run after the mutex is released, because they may call back into the desktop.
  for (const auto& wake : wakes) wake();
}

// Follows the same order as inject_key: state first, then hooks without the mutex, then delivery.
// A swallowed event therefore still moves the cursor and changes the button state; only the window
// message is withheld.
void SimDesktop::inject_mouse(const MouseInput& mouse) {
  using Action = MouseInput::Action;
  MouseHookEvent event{.point = mouse.at};
  std::vector<SimHook> hooks;
  {
    std::lock_guard hold(mutex_);
    auto& keys = state_->keys;
    state_->cursor = mouse.at;
    state_->last_input_tick = now_tick32();
    switch (mouse.action) {
      case Action::move: event.message = msg::kMouseMove; break;
      case Action::left_down: event.message = msg::kLeftButtonDown; set_key(keys, vk::kLeftButton, true); break;
      case Action::left_up: event.message = msg::kLeftButtonUp; set_key(keys, vk::kLeftButton, false); break;
      case Action::right_down: event.message = msg::kRightButtonDown; set_key(keys, vk::kRightButton, true); break;
      case Action::right_up: event.message = msg::kRightButtonUp; set_key(keys, vk::kRightButton, false); break;
      case Action::middle_down: event.message = msg::kMiddleButtonDown; set_key(keys, vk::kMiddleButton, true); break;
      case Action::middle_up: event.message = msg::kMiddleButtonUp; set_key(keys, vk::kMiddleButton, false); break;
    }
    event.time = now_tick32();
    for (const SimHook& h : state_->hooks) {
      if (h.mouse) hooks.push_back(h);
    }
  }
  for (const SimHook& h : std::views::reverse(hooks)) {
    if (call_hook(h.id, [&] { return h.mouse(event); }) == HookVerdict::swallow) return;
  }
  Wakes wakes;
  {
    std::lock_guard hold(mutex_);
    // The window under the cursor gets the message, with the point in screen pixels.
    if (WindowHandle target = window_at_point_locked(mouse.at)) {
      // The target is looked up after the hooks have run, so it reflects any window change they
      // made. Without a window at the point, no message is posted.
      post_locked({target, event.message, 0, pack_point(mouse.at)}, wakes);
    }
  }
  for (const auto& wake : wakes) wake();
}

void SimDesktop::lock_session() {
  Wakes wakes;
  {
    std::lock_guard hold(mutex_);
    for (WindowHandle w : state_->session_windows) {
      // The result is ignored on purpose of the loop: a registered window that no longer exists
      // makes post_locked return false, and the remaining windows still get their message.
      post_locked({w, msg::kSessionChange, msg::kSessionLock, 0}, wakes);
    }
  }
  for (const auto& wake : wakes) wake();
}

void SimDesktop::unlock_session() {
  Wakes wakes;
  {
    std::lock_guard hold(mutex_);
    for (WindowHandle w : state_->session_windows) {
      post_locked({w, msg::kSessionChange, msg::kSessionUnlock, 0}, wakes);
    }
  }
  for (const auto& wake : wakes) wake();
}

// ---- one instance's view ----

#define TOVIK_SIM_FAULT(fault, step) \
  if (auto failed = desktop_.faults().failure(Fault::fault, step)) return fail(*failed)

// Shared by both public installers: one callback is set and the other is empty, and the inject
// methods pick hooks by which one is set. The calling thread is recorded as owner, so that thread
// has to read its messages for the hook to be called from input injected elsewhere.
Result<HookHandle> SimInput::install(KeyboardHook keyboard, MouseHook mouse) {
  TOVIK_SIM_FAULT(install_hook, "install hook");
  std::lock_guard hold(desktop_.mutex_);
  SimState& s = *desktop_.state_;
  SimHook hook{.id = s.next_hook++, .thread_id = desktop_.thread_id_locked(),
               .keyboard = std::move(keyboard), .mouse = std::move(mouse)};
  s.hooks.push_back(std::move(hook));
  return HookHandle{s.hooks.back().id};
}

Result<HookHandle> SimInput::install_keyboard_hook(KeyboardHook hook) {
  if (!hook) return fail("install hook: The parameter is incorrect. (os error 87)");
  return install(std::move(hook), nullptr);
}

Result<HookHandle> SimInput::install_mouse_hook(MouseHook hook) {
  if (!hook) return fail("install hook: The parameter is incorrect. (os error 87)");
  return install(nullptr, std::move(hook));
}

Status SimInput::remove_hook(HookHandle hook) {
  TOVIK_SIM_FAULT(remove_hook, "remove hook");
  std::lock_guard hold(desktop_.mutex_);
  // Nothing erased means the handle is unknown or the hook was already removed, so a second
  // removal fails.
  if (std::erase_if(desktop_.state_->hooks, [&](const SimHook& h) { return h.id == hook.value; }) == 0) {
    return fail("remove hook: Invalid hook handle. (os error 1404)");
  }
  return {};
}

Status SimInput::register_raw_keyboard(WindowHandle sink, bool background) {
  TOVIK_SIM_FAULT(register_raw_input, "register raw input");
  std::lock_guard hold(desktop_.mutex_);
  const SimWindow* w = desktop_.state_->find(sink);
  if (!w) return fail(std::string("register raw input: ") + kInvalidWindowText);
  if (w->look.process_id != process_id_) {
    return fail(std::string("register raw input: ") + kAccessDeniedText);
  }
  // A process has one sink; registering again replaces both the window and the background choice.
  desktop_.state_->raw_sinks[process_id_] = SimRawSink{sink, background};
  return {};
}

Result<RawInput> SimInput::read_raw_input(std::int64_t handle) {
  TOVIK_SIM_FAULT(read_raw_input, "read raw input");
  std::lock_guard hold(desktop_.mutex_);
  // Reading leaves the report in place, so the same handle can be read again until inject_key
  // drops it.
  auto it = desktop_.state_->raw_reports.find(handle);
  if (it == desktop_.state_->raw_reports.end()) {
    return fail("read raw input: The handle is invalid. (os error 6)");
  }
  return it->second;
}

Status SimInput::register_hotkey(WindowHandle window, int id, std::uint32_t modifiers,
                                 std::uint32_t virtual_key) {
  TOVIK_SIM_FAULT(register_hotkey, "register hotkey");
  std::lock_guard hold(desktop_.mutex_);
  SimState& s = *desktop_.state_;
  const SimWindow* w = s.find(window);
  if (!w) return fail(std::string("register hotkey: ") + kInvalidWindowText);
  // A hotkey can only be registered from the thread that owns the window, which is the thread
  // whose queue receives kHotkey.
  if (w->thread_id != desktop_.thread_id_locked()) {
    return fail("register hotkey: Invalid window; it belongs to other thread. (os error 1408)");
  }
  // Ignoring kNoRepeat makes the same keys with and without that flag count as one combination.
  const std::uint32_t combo = modifiers & ~hotkey_mod::kNoRepeat;
  for (const SimHotkey& h : s.hotkeys) {
    // Refuses two kinds of clash: an id already used by this window, and a combination already
    // held by a window of whichever instance.
    if ((h.window == window && h.id == id) ||
        ((h.modifiers & ~hotkey_mod::kNoRepeat) == combo && h.virtual_key == virtual_key)) {
      return fail("register hotkey: Hot key is already registered. (os error 1409)");
    }
  }
  s.hotkeys.push_back({process_id_, window, id, modifiers, virtual_key & 0xFF});
  return {};
}

Status SimInput::unregister_hotkey(WindowHandle window, int id) {
  TOVIK_SIM_FAULT(unregister_hotkey, "unregister hotkey");
  std::lock_guard hold(desktop_.mutex_);
  if (std::erase_if(desktop_.state_->hotkeys,
                    [&](const SimHotkey& h) { return h.window == window && h.id == id; }) == 0) {
    return fail("unregister hotkey: Hot key is not registered. (os error 1419)");
  }
  return {};
}

Result<Point> SimInput::cursor_position() {
  TOVIK_SIM_FAULT(cursor_position, "read cursor position");
  std::lock_guard hold(desktop_.mutex_);
  return desktop_.state_->cursor;
}

// Generic modifier codes work here as well as sided ones, because set_key keeps both up to date.
bool SimInput::is_key_down(std::uint32_t virtual_key) {
  std::lock_guard hold(desktop_.mutex_);
  return desktop_.state_->keys[virtual_key & 0xFF];
}

std::uint64_t SimInput::tick_count_64() { return desktop_.now_ms(); }

std::uint32_t SimInput::tick_count() { return desktop_.now_tick32(); }

Result<std::uint32_t> SimInput::last_input_tick() {
  TOVIK_SIM_FAULT(last_input_tick, "read last input time");
  std::lock_guard hold(desktop_.mutex_);
  return desktop_.state_->last_input_tick;
}

Status SimInput::register_session_notifications(WindowHandle window) {
  TOVIK_SIM_FAULT(register_session_notifications, "register session notifications");
  std::lock_guard hold(desktop_.mutex_);
  // The window must exist when it registers.
  if (!desktop_.state_->find(window)) {
    return fail(std::string("register session notifications: ") + kInvalidWindowText);
  }
  desktop_.state_->session_windows.insert(window);
  return {};
}

#undef TOVIK_SIM_FAULT

}  // namespace tovik::platform::sim
