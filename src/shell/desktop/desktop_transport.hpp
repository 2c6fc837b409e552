// The transport that shows the shell's windows on a real X11 desktop: one GTK
// window with a WebKitGTK web view per window of the configuration, all views
// related so that they share one web process. Pages load from the asset scheme
// ("tovik://localhost/..."), call commands through a script message handler
// and receive replies and events through script evaluation; no port is opened.
// GTK runs on the shell's main thread: the shell's loop waits inside GLib's.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"
#include "shell/shell.hpp"

namespace tovik::shell::desktop {

// The scheme and host the pages are served from; the page origin is "tovik://localhost".
inline constexpr std::string_view kScheme = "tovik";
inline constexpr std::string_view kPageOrigin = "tovik://localhost";
// The script message handler: window.webkit.messageHandlers.tovik.postMessage(text).
inline constexpr std::string_view kMessageHandler = "tovik";
// The page's global function that takes every reply and event.
inline constexpr std::string_view kReceiveFunction = "__TOVIK_SHELL_RECEIVE__";

struct DesktopTransportOptions {
  // Where the web views keep the pages' storage; empty: the user's data folder.
  std::filesystem::path data_dir;
  bool tray = true;
  // "[tovik] " lines; the error stream when empty.
  std::function<void(std::string_view)> diagnostic;
};

// Opens the display (GTK's own choice of DISPLAY or WAYLAND_DISPLAY); fails when none can be.
Status open_display();

// The open display is an X11 one (not Wayland's).
bool display_is_x11();

// The monitors of the open display in physical pixels, for the simulated desktop's record.
std::vector<platform::MonitorInfo> display_monitors();

class DesktopTransport final : public PageEventSink {
 public:
  // On the thread that will run the shell's loop, before the shell starts.
  static Result<std::unique_ptr<DesktopTransport>> attach(Shell& shell, DesktopTransportOptions options = {});
  ~DesktopTransport() override;
  DesktopTransport(const DesktopTransport&) = delete;
  DesktopTransport& operator=(const DesktopTransport&) = delete;

  void deliver(const PageEvent& event) override;
  void page_reloaded(const std::string& label) override;
  void window_closed(const std::string& label) override;
  void tray_changed(const TrayIconState& state) override;

  // For tests and tools, on the main thread.
  // The X11 window id of a window (0 when it has none).
  unsigned long x11_window(std::string_view label) const;
  // Runs `script` in the window's page; its value as JSON text, or the page's error.
  // Waits for it, running the main loop meanwhile.
  Result<std::string> run_script(std::string_view label, std::string_view script);
  // Ends the shared web process as a crash would.
  Status terminate_web_process(std::string_view label);
  // Page loads finished, per window.
  int loads_finished(std::string_view label) const;
  bool tray_shown() const;

 private:
  struct Impl;
  explicit DesktopTransport(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovik::shell::desktop
