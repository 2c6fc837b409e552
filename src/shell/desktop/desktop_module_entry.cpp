// The desktop module's entry: the program's desktop made of GTK, WebKitGTK,
// the tray, the X11 session and the freedesktop pieces.
#include "platform/x11/x11_session.hpp"
#include "platform/xdg/secret/libsecret_keyring.hpp"
#include "shell/desktop/desktop_transport.hpp"
#include "shell/desktop_module.hpp"

namespace tovik::shell::desktop {
namespace {

// Hands the program its GTK desktop through the DesktopModule interface, with each method passing
// on to the display, transport, X11 or keyring code. Errors come back as results, and what is
// created goes to the caller as an owning pointer to its interface type.
class GtkDesktopModule final : public DesktopModule {
 public:
  Status open_display() override { return desktop::open_display(); }

  std::vector<platform::MonitorInfo> display_monitors() override { return desktop::display_monitors(); }

  Result<std::unique_ptr<PageEventSink>> attach(Shell& shell) override {
    auto transport = DesktopTransport::attach(shell);
    if (!transport) return std::unexpected(transport.error());
    return std::unique_ptr<PageEventSink>(std::move(*transport));
  }

  Result<std::unique_ptr<platform::DesktopSession>> open_session(platform::sim::SimDesktopOptions model,
                                                                 platform::sim::SimInstanceSpec instance,
                                                                 std::function<void(std::string_view)> trace) override {
    // Only the session needs X11, so this test stands here and not in open_display; on another
    // display nothing is opened.
    if (!display_is_x11()) return fail("the display is not an X11 one");
    auto session = platform::x11::open_x11_platform(
        {.model = std::move(model), .instance = std::move(instance), .trace = std::move(trace)});
    if (!session) return std::unexpected(session.error());
    return std::unique_ptr<platform::DesktopSession>(std::move(*session));
  }

  std::unique_ptr<platform::xdg::Keyring> make_keyring(std::string schema, std::string label) override {
    return platform::xdg::make_secret_service_keyring(std::move(schema), std::move(label));
  }
};

}  // namespace
}  // namespace tovik::shell::desktop

// C linkage and default visibility keep the plain name findable when the module is loaded as a
// shared library.
extern "C" __attribute__((visibility("default"))) tovik::shell::DesktopModule* tovik_desktop_module() {
  // Built on the first call and shared by later ones. The module keeps ownership, so the caller
  // must not delete the pointer.
  static tovik::shell::desktop::GtkDesktopModule module;
  return &module;
}
