// The desktop transport's registrations and secrets.
#include "app/desktop_platform.hpp"

#include <fmt/format.h>

#include "config/app_config.hpp"
#include "app/autostart.hpp"
#include "app/link_handoff.hpp"

namespace tovik::app {

// The autostart key and value and the scheme's command key must equal what set_autostart and
// register_url_protocol write, since these options are how the registry layer tells those writes
// from the rest. Sharing the constants with autostart.cpp keeps them in step.
platform::xdg::XdgRegistryOptions desktop_entry_options(platform::xdg::XdgFolders folders) {
  return {
      .folders = std::move(folders),
      .app_name = config::app_config().identity.product_name,
      .autostart_key = std::string(kRunKey),
      .autostart_value = std::string(kAutostartValueName),
      .autostart_file = std::string(kAutostartFileName),
      .scheme_command_key = fmt::format("{}\\{}", kLinkClassKey, kOpenCommandSubkey),
      .scheme = std::string(kLinkScheme),
      .scheme_file = std::string(kLinkHandlerFileName),
      // Started by the desktop, the program shows its windows there, as the copy that registered it did.
      .arguments = {std::string(kDesktopTransportArgument)},
  };
}

// The protector is set up before the folders are looked up, so sealing secrets does not depend on
// the folders being found. The diagnostic is passed on without a move because the body may still
// call it.
DesktopPlatform::DesktopPlatform(const platform::Platform& base, platform::DataProtector& key_file,
                                 std::unique_ptr<platform::xdg::Keyring> keyring,
                                 std::function<void(std::string_view)> diagnostic)
    : base_(base), protector_(std::move(keyring), key_file, diagnostic) {
  auto folders = platform::xdg::xdg_folders(base.os);
  // Returning here leaves registry_ null, which platform() takes as the sign to hand out the base
  // registry.
  if (!folders) {
    if (diagnostic) diagnostic(fmt::format("[tovik] {}: autostart and the link scheme stay unregistered", folders.error()));
    return;
  }
  registry_ = std::make_unique<platform::xdg::XdgRegistry>(base.registry, desktop_entry_options(std::move(*folders)));
}

// The result refers to registry_ and protector_ inside this object, so the object must outlive
// every use of the returned platform.
platform::Platform DesktopPlatform::platform() {
  return platform::Platform{
      .desktop = base_.desktop,
      .input = base_.input,
      .messages = base_.messages,
      .processes = base_.processes,
      .registry = registry_ ? static_cast<platform::Registry&>(*registry_) : base_.registry,
      .protector = protector_,
      .launcher = base_.launcher,
      .installer = base_.installer,
      .os = base_.os,
  };
}

}  // namespace tovik::app
