// What the program needs of the user's desktop, behind one small interface
// that a module opened at run time implements. The module holds everything
// that links the GUI toolkit and the web engine (GTK windows, WebKitGTK views,
// the tray), so the headless and browser back ends never load those libraries.
// The module is built against this executable's copy of the shell: it links no
// copy of its own, and resolves the shell's symbols from the executable.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/desktop_session.hpp"
#include "platform/xdg/secret_service_protector.hpp"
#include "shell/shell.hpp"
#include "support/result.hpp"

namespace tovik::shell {

class DesktopModule {
 public:
  virtual ~DesktopModule() = default;
  // Opens the display (DISPLAY or WAYLAND_DISPLAY) on the thread that will run the shell.
  virtual Status open_display() = 0;
  // The monitors of the open display in physical pixels.
  virtual std::vector<platform::MonitorInfo> display_monitors() = 0;
  // Shows the shell's windows on the desktop; the sink receives the shell's page events.
  virtual Result<std::unique_ptr<PageEventSink>> attach(Shell& shell) = 0;
  // The user's keyring through the Secret Service: the item found by `schema`
  // and shown as `label`. Its library loads with the module alone.
  virtual std::unique_ptr<platform::xdg::Keyring> make_keyring(std::string schema, std::string label) = 0;
  // The user's X11 session for the program's input and window walks, with the
  // model's options and the instance's; an error where the display is not an
  // X11 one (Wayland) or the session cannot be read.
  virtual Result<std::unique_ptr<platform::DesktopSession>> open_session(
      platform::sim::SimDesktopOptions model, platform::sim::SimInstanceSpec instance,
      std::function<void(std::string_view)> trace) = 0;
};

// The module's file, beside the executable.
inline constexpr char kDesktopModuleFile[] = "tovikfelba-desktop.so";
// Its one entry: a C function returning the module's object, which lives as long as the process.
inline constexpr char kDesktopModuleEntry[] = "tovik_desktop_module";
using DesktopModuleEntry = DesktopModule* (*)();

// Opens the module in `dir` (the executable's folder when empty) once per process.
Result<DesktopModule*> load_desktop_module(const std::filesystem::path& dir = {});

}  // namespace tovik::shell
