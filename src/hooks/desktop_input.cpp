// Set-up of the instance's input, the hooks thread and the hook sink thread.
#include "hooks/desktop_input.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "core/debug_log.hpp"

namespace tovik::hooks {

namespace {

// Starts and stops the two worker threads and wires the pet window to this object's procedures.
// The hooks thread installs the low-level hooks and runs the message loop they depend on. Events
// given to send_hook_event travel through channel_ to the sink thread, which either toggles the
// boss key or emits them through the effects port. Hook handles stay local to the hooks thread,
// while its id is shared through an atomic in globals_. On destruction the hooks thread ends
// first, then the channel closes and the sink ends.
const char* yes_no(platform::HookHandle hook) { return hook ? "true" : "false"; }

void stop_with_message(std::string_view message) {
  // A string_view need not end in a zero, so its length goes in as the precision.
  std::fprintf(stderr, "[tovik] %.*s\n", static_cast<int>(message.size()), message.data());
  std::abort();
}

}  // namespace

DesktopInput::DesktopInput(core::InputState& state, DesktopInputPorts ports)
    : state_(state), ports_(std::move(ports)) {
  // Both callbacks are filled in when left empty, so the rest of the class calls them without a
  // check.
  if (!ports_.debug) ports_.debug = [](std::string_view line) { core::debug_log(line); };
  if (!ports_.stop_program) ports_.stop_program = stop_with_message;
}

DesktopInput::~DesktopInput() {
  if (hooks_started_.load()) {
    // A thread just started may not have published its id yet, and the quit message needs that id
    // as its target. A failed spawn clears hooks_started_, which skips this wait; otherwise it
    // would block on an id nobody stores.
    globals_.hooksThreadId.wait(0);
    (void)ports_.messages.post_thread_message(globals_.hooksThreadId.load(),
                                              {.window = {}, .id = platform::msg::kQuit});
    if (hooks_thread_.joinable()) hooks_thread_.join();
  }
  // Closing must come before the join: the sink loop ends only when receive() comes back empty.
  channel_.close();
  if (sink_thread_.joinable()) sink_thread_.join();
}

std::int64_t DesktopInput::now_ms() { return static_cast<std::int64_t>(ports_.clock.monotonic_ms()); }

void DesktopInput::debug(std::string_view line) { ports_.debug(line); }

Status DesktopInput::install_pet_window_input() {
  std::lock_guard hold(install_mutex_);
  // The release store pairs with the acquire load in context_set().
  context_set_.store(true, std::memory_order_release);
  // The exchange lets one call start the sink. A call that failed because the pet window was not
  // known can be repeated, and then does just the window part.
  if (!sink_started_.exchange(true)) {
    auto sink = spawn_thread({.name = "tovik-hook-sink"}, [this] { hook_sink_thread_main(); });
    if (!sink) {
      ports_.stop_program("spawn hook sink thread");
      return fail("spawn hook sink thread");
    }
    sink_thread_ = std::move(*sink);
  }

  const platform::WindowHandle pet = state_.pet_window();
  if (!pet) return fail("pet window hwnd not ready");
  (void)ports_.desktop.set_property(pet, kWindowTagProperty, 1);
  auto previous = ports_.desktop.replace_window_procedure(
      pet, [this](const platform::Message& message) { return pet_window_subclass_proc(message); });
  if (!previous) return fail("subclass pet window failed");
  previous_wnd_proc_ = std::move(*previous);
  (void)ports_.input.register_raw_keyboard(pet, /*background=*/true);
  (void)ports_.input.register_session_notifications(pet);
  auto sync = ports_.messages.register_message(kBossSyncMessageName);
  globals_.bossSyncMessage.store(sync ? *sync : 0);
  register_boss_hotkey(pet, state_.bossEnabled.load());
  follow_hooks_verdict(pet);
  return {};
}

void DesktopInput::follow_hooks_verdict(platform::WindowHandle window) {
  // A system hotkey takes its key from every program (bookmarks, end of input
  // in a terminal), so it is held only while the hook cannot see Ctrl+D.
  const bool wanted = globals_.hooksSilent.load();
  // Registered state already matches the verdict, so repeated calls cost nothing and log nothing.
  if (wanted == globals_.danceHotkeyRegistered.load()) return;
  if (!wanted) {
    (void)ports_.input.unregister_hotkey(window, kDanceHotkeyId);
    globals_.danceHotkeyRegistered.store(false);
    debug("dance: Ctrl+D hotkey released (hooks answer again)");
    return;
  }
  // A failure is silent: the next check tries again.
  if (ports_.input.register_hotkey(window, kDanceHotkeyId,
                                   platform::hotkey_mod::kControl | platform::hotkey_mod::kNoRepeat, 'D')) {
    globals_.danceHotkeyRegistered.store(true);
    debug("dance: Ctrl+D hotkey registered (fallback channel)");
  }
}

void DesktopInput::spawn_hooks_thread() {
  if (hooks_started_.exchange(true)) return;
  auto thread = spawn_thread({.name = "tovik-hooks"}, [this] { hooks_thread_main(); });
  if (!thread) {
    hooks_started_.store(false);
    ports_.stop_program("spawn hooks thread");
    return;
  }
  hooks_thread_ = std::move(*thread);
}

// Windows calls low-level hooks on the thread that installed them, through its message loop, so
// this has to run on the hooks thread. Either hook can fail alone: its handle is then empty and
// the other one still works.
void DesktopInput::install_hooks(platform::HookHandle& mouse, platform::HookHandle& keyboard) {
  auto m = ports_.input.install_mouse_hook(
      [this](const platform::MouseHookEvent& event) { return mouse_hook_proc(event); });
  auto k = ports_.input.install_keyboard_hook(
      [this](const platform::KeyboardHookEvent& event) { return keyboard_hook_proc(event); });
  mouse = m ? *m : platform::HookHandle{};
  keyboard = k ? *k : platform::HookHandle{};
}

void DesktopInput::hooks_thread_main() {
  globals_.hooksThreadId.store(ports_.messages.current_thread_id());
  globals_.hooksThreadId.notify_all();
  platform::HookHandle mouse;
  platform::HookHandle keyboard;
  install_hooks(mouse, keyboard);
  debug(fmt::format("hooks installed: mouse={} keyboard={}", yes_no(mouse), yes_no(keyboard)));
  for (;;) {
    auto message = ports_.messages.get_message();
    // A failed read ends the loop just as an empty message does, and both hooks are then removed
    // below.
    if (!message || !*message) break;
    if ((*message)->id == kReinstallHooksMessage) {
      // The old hooks go first, so that no event passes through two copies of the same procedure.
      // A hook that failed earlier has an empty handle, is skipped here and gets a new attempt.
      if (mouse) (void)ports_.input.remove_hook(mouse);
      if (keyboard) (void)ports_.input.remove_hook(keyboard);
      install_hooks(mouse, keyboard);
      // Counts the reinstallation itself as the latest hook activity.
      globals_.lastHookTick.store(ports_.input.tick_count_64());
      debug(fmt::format("hooks reinstalled by watchdog: mouse={} keyboard={}", yes_no(mouse), yes_no(keyboard)));
      continue;
    }
    (void)ports_.messages.dispatch_message(**message);
  }
  if (mouse) (void)ports_.input.remove_hook(mouse);
  if (keyboard) (void)ports_.input.remove_hook(keyboard);
}

void DesktopInput::send_hook_event(const HookEvent& event) {
  if (!sink_started_.load(std::memory_order_acquire)) return;
  (void)channel_.send(event);
}

void DesktopInput::hook_sink_thread_main() {
  while (auto event = channel_.receive()) {
    // The toggle runs here, on the sink thread, so the sender of the event does not wait for the
    // windows to be hidden or shown.
    if (event->is_boss_toggle()) {
      trigger_boss_key_locally();
    } else {
      ports_.effects.emit(event->event_name(), event->payload());
    }
  }
}

}  // namespace tovik::hooks
