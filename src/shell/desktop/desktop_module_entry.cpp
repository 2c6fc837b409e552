// The desktop module's entry: the program's desktop made of GTK, WebKitGTK and
// the tray. The X11 input layer and the freedesktop pieces join here.
#include "platform/xdg/secret/libsecret_keyring.hpp"
#include "shell/desktop/desktop_transport.hpp"
#include "shell/desktop_module.hpp"

namespace tovik::shell::desktop {
namespace {

class GtkDesktopModule final : public DesktopModule {
 public:
  Status open_display() override { return desktop::open_display(); }

  std::vector<platform::MonitorInfo> display_monitors() override { return desktop::display_monitors(); }

  Result<std::unique_ptr<PageEventSink>> attach(Shell& shell) override {
    auto transport = DesktopTransport::attach(shell);
    if (!transport) return std::unexpected(transport.error());
    return std::unique_ptr<PageEventSink>(std::move(*transport));
  }

  std::unique_ptr<platform::xdg::Keyring> make_keyring(std::string schema, std::string label) override {
    return platform::xdg::make_secret_service_keyring(std::move(schema), std::move(label));
  }
};

}  // namespace
}  // namespace tovik::shell::desktop

extern "C" __attribute__((visibility("default"))) tovik::shell::DesktopModule* tovik_desktop_module() {
  static tovik::shell::desktop::GtkDesktopModule module;
  return &module;
}
