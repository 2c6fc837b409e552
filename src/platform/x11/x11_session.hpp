// The program on a real X11 session. Its own windows stay in a simulated
// desktop (the shell keeps its record there and the desktop transport follows
// it with the real windows); the session mirrors the real desktop into that
// model and answers what the model cannot know from the X server:
// - input: XInput2 raw key and button events on the root window run the model's
//   hooks, raw input and hotkeys in the order the program expects; the cursor
//   comes from XQueryPointer, key state from XQueryKeymap, the last input from
//   the last raw event;
// - hotkeys: a key grab on the root window for every lock-modifier combination,
//   so a registered hotkey reaches no other program;
// - other programs' windows, the foreground window and the monitors from EWMH
//   and XRandR, refreshed when the window manager's properties change;
// - registered messages broadcast to the other instances on the display through
//   a root-window property;
// - processes from /proc;
// - the session's unlock from logind or the screen saver over D-Bus.
// What has no X counterpart: elevation (X delivers every client's input alike,
// so no program counts as elevated) and other programs' window procedures
// (their windows receive no messages of ours).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop_session.hpp"
#include "platform/platform.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "support/result.hpp"

namespace tovik::platform::x11 {

struct X11Options {
  std::string display;  // empty: DISPLAY
  sim::SimDesktopOptions model;
  sim::SimInstanceSpec instance;  // its process id is always this process's
  // The layer's developer trace; none when empty.
  std::function<void(std::string_view)> trace;
};

class X11Session final : public DesktopSession {
 public:
  struct Impl;
  explicit X11Session(std::unique_ptr<Impl> impl);
  // Stops the session's thread; the program's parts that use it must be gone.
  ~X11Session() override;
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  // The model of the desktop: its registry, data protector and launcher are the
  // ones platform() hands out.
  sim::SimDesktop& model() override;
  Platform platform() override;
  Platform platform(Registry& registry, DataProtector& protector, Launcher& launcher, InstallerRunner& installer,
                    OsServices& os);

 private:
  std::unique_ptr<Impl> impl_;
};

// Connects to the display, reads its windows and monitors, and starts the
// thread "tovik-x11" that follows them and the global input.
Result<std::unique_ptr<X11Session>> open_x11_platform(X11Options options);

}  // namespace tovik::platform::x11
