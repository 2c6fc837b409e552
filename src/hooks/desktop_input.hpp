// The global input of one program instance: the low-level mouse and keyboard
// hooks on "tovik-hooks", the hook sink on "tovik-hook-sink", the pet window's
// subclass procedure (raw keyboard input, hotkeys, the session unlock and the
// boss-key sync of other instances) and the boss key.
//
// Every procedure here is a decision over the input state, the event and the
// time, fed by the platform layer. The values the procedures share without any
// argument (the hook globals) live in this object, which the hook and window
// procedures capture; a process holds one, and a test can host several
// instances on one simulated desktop.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/process_clock.hpp"
#include "hooks/desktop_detection.hpp"  // kWindowTagProperty
#include "hooks/hook_channel.hpp"
#include "hooks/hook_event.hpp"
#include "hooks/hooks_watchdog.hpp"  // kReinstallHooksMessage
#include "commands/input_effects.hpp"
#include "core/input_state.hpp"
#include "platform/desktop.hpp"
#include "platform/input.hpp"
#include "platform/messages.hpp"
#include "platform/processes.hpp"
#include "support/result.hpp"
#include "support/thread.hpp"

namespace tovik::hooks {

inline constexpr int kBossHotkeyId = 45137;
inline constexpr int kDanceHotkeyId = 55886;
inline constexpr std::string_view kBossSyncMessageName = "TovikFelbaBossKeySync";

inline constexpr std::int64_t kQRepeatMs = 801;
inline constexpr std::int64_t kBossToggleGapMs = 150;
// The hotkey's message reaches the main thread after the hook and raw input
// have seen the same press; when the main thread lags, the gap alone would let
// it toggle a second time. A Q press another road took this recently is that press.
inline constexpr std::int64_t kHotkeyBehindMs = kQRepeatMs;
inline constexpr std::int64_t kSyncSuppressMs = 300;
inline constexpr std::int64_t kDanceGapMs = 500;
inline constexpr std::int64_t kHotkeyFailLogGapMs = 60000;

// Labels of the windows boss mode hides, in this order; "share" and "login" stay.
inline constexpr std::string_view kBossHiddenWindows[] = {"pet", "settings", "pet-menu", "pet-onboarding"};

// Values the hook and window procedures reach without an argument.
struct HookGlobals {
  std::atomic<std::uint32_t> hooksThreadId{0};
  std::atomic<std::uint64_t> lastHookTick{0};  // system tick count; 0 = no hook activity yet
  std::atomic<bool> hooksSilent{false};
  std::atomic<bool> elevatedForeground{false};
  std::atomic<bool> cursorOverDesktop{true};  // until the first probe
  std::atomic<bool> swallowRightUp{false};
  std::atomic<bool> qDownSwallowed{false};  // the keyboard hook swallowed the Q key-down now held
  std::atomic<std::uint32_t> bossSyncMessage{0};  // 0 = not registered
  std::atomic<std::int64_t> lastDanceMs{core::kNoTime};
  std::atomic<bool> danceKeyHeld{false};
  std::atomic<bool> bossHotkeyRegistered{false};
  std::atomic<bool> danceHotkeyRegistered{false};
  std::atomic<std::uint64_t> lastReinstallRequestTick{0};
  std::atomic<std::int64_t> lastHotkeyFailLogMs{core::kNoTime};
  // Stamp of the newest boss state this instance took or made; 0 = none yet.
  std::atomic<std::uint32_t> lastBossChangeStamp{0};
};

// The boss-key sync message: wParam 1 = active, 0 = inactive; lParam's low 32
// bits are the sender's process id and its high 32 bits the desktop's 32-bit
// tick count at the change (0 from a sender that stamps nothing). The tick
// count is shared by every program on the desktop, so stamps from different
// instances compare.
struct BossSyncNote {
  bool active = false;
  std::uint32_t sender = 0;
  std::uint32_t stamp = 0;
};
std::int64_t boss_sync_lparam(std::uint32_t sender, std::uint32_t stamp);
BossSyncNote read_boss_sync(std::uint64_t wparam, std::int64_t lparam);
// The stamp is older than the last change (the tick count wraps; compared as a
// signed 32-bit difference).
bool boss_sync_stale(std::uint32_t stamp, std::uint32_t last_change);

struct DesktopInputPorts {
  platform::Desktop& desktop;
  platform::Input& input;
  platform::Messages& messages;
  platform::Processes& processes;
  core::ProcessClock& clock;
  commands::InputEffects& effects;
  commands::BossKeySettings& settings;
  // The developer trace; the process's debug log unless a test listens.
  std::function<void(std::string_view)> debug;
  // A thread that cannot be started stops the program with this message.
  std::function<void(std::string_view)> stop_program;
};

class DesktopInput {
 public:
  DesktopInput(core::InputState& state, DesktopInputPorts ports);
  // Stops and joins the threads (the program keeps its instance to the end).
  ~DesktopInput();
  DesktopInput(const DesktopInput&) = delete;
  DesktopInput& operator=(const DesktopInput&) = delete;

  core::InputState& state() { return state_; }
  HookGlobals& globals() { return globals_; }
  // The platform and the layers above it, for the parts that work beside the
  // hooks (the gesture thread's links, the input commands).
  DesktopInputPorts& ports() { return ports_; }
  // monotonic_ms as the signed milliseconds every debounce compares.
  std::int64_t now_ms();

  // ---- set-up (main thread) ----

  // Sets the context (once), starts the sink, then wires the pet window:
  // window tag, subclass, raw keyboard input, session notifications, the sync
  // message, the Ctrl+Q hotkey, and Ctrl+D if the hooks are judged silent.
  // "pet window hwnd not ready" or "subclass pet window failed" when the window
  // part cannot be done; the hooks work either way.
  Status install_pet_window_input();
  // Starts "tovik-hooks" (once): both hooks and their message loop.
  void spawn_hooks_thread();
  // Never blocks; dropped before the sink exists or when it cannot be sent.
  void send_hook_event(const HookEvent& event);

  // ---- procedures ----

  platform::HookVerdict mouse_hook_proc(const platform::MouseHookEvent& event);
  platform::HookVerdict keyboard_hook_proc(const platform::KeyboardHookEvent& event);
  std::int64_t pet_window_subclass_proc(const platform::Message& message);

  // ---- boss key ----

  // Hides (active) or brings back the windows, refreshes the tray and emits
  // "boss-key". Looks at no setting but petVisible; its callers decide.
  void apply_boss_mode(bool active);
  // A change of this instance's own (the tray's disarm item, the settings):
  // applied, then broadcast to the others.
  void change_boss_mode(bool active);
  // A toggle of this instance, broadcast to the others.
  void trigger_boss_key_locally();
  // Another instance's state: taken over unless it is ours already, or unless
  // it is "active" while our boss key is off.
  void apply_boss_key_sync(bool active);
  // The sync message as it arrives: our own echo and a state older than our
  // last change are dropped, the rest goes to apply_boss_key_sync.
  void on_boss_sync_message(std::uint64_t wparam, std::int64_t lparam);
  // Main thread only (hotkeys belong to the window's thread).
  void register_boss_hotkey(platform::WindowHandle window, bool register_it);
  // Main-thread tasks: the boss hotkey follows the live bossEnabled at the time
  // the task runs, so a stale request never registers a key that is off.
  void set_boss_key_closure(platform::WindowHandle window);
  // The same, then the Ctrl+D hotkey follows the hooks watchdog's verdict as it
  // stands when the task runs: taken while the hooks are judged silent,
  // released once they answer (the periodic re-registration).
  void register_dance_hotkey_closure(platform::WindowHandle window);

  // Hands set_boss_key_closure for the pet window to the main thread (nothing
  // while the pet window is not known).
  void sync_boss_hotkey();

  // The page command: saves the setting first; only a saved change reaches
  // bossEnabled, the hotkey and boss mode.
  Status set_boss_mode(bool enabled);
  // After a saved change of bossKeyEnabled (set_settings, set_boss_mode): the
  // live flag, the Ctrl+Q hotkey, and leaving boss mode when switched off.
  void boss_key_setting_changed(bool enabled);

  std::uint64_t dropped_hook_events() const { return channel_.dropped(); }

 private:
  bool context_set() const { return context_set_.load(std::memory_order_acquire); }
  bool armed(std::int64_t now);
  // Shift, Alt or Win is down: Ctrl+Q is the boss key only on its own.
  bool other_boss_modifier_held();
  // Q would toggle: the boss key is on, armed, and no other modifier is down.
  bool boss_key_armed(std::int64_t now);
  void debug(std::string_view line);
  void hooks_thread_main();
  void hook_sink_thread_main();
  void install_hooks(platform::HookHandle& mouse, platform::HookHandle& keyboard);
  // Ctrl+D is a fallback for the keyboard hook: held while the hooks are
  // judged silent, and otherwise left to the focused program.
  void follow_hooks_verdict(platform::WindowHandle window);
  platform::HookVerdict on_q_key(bool down, std::int64_t now);
  void on_raw_input(std::int64_t handle);
  // The Q debounce both keyboard roads share; true when the press counts.
  bool take_q_press(std::int64_t now);
  bool take_boss_toggle(std::int64_t now);

  core::InputState& state_;
  DesktopInputPorts ports_;
  HookGlobals globals_;
  HookChannel channel_;

  std::atomic<bool> context_set_{false};
  std::atomic<bool> sink_started_{false};
  std::atomic<bool> hooks_started_{false};
  std::mutex install_mutex_;  // set-up only, never taken by a procedure
  platform::WindowProcedure previous_wnd_proc_;  // main thread only
  Thread sink_thread_;
  Thread hooks_thread_;
};

}  // namespace tovik::hooks
