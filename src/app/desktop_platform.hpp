// What the desktop transport changes in the platform: the autostart value and
// the link scheme's open command become freedesktop desktop entries, and
// secrets are sealed under a key in the desktop's keyring. The simulated
// desktop's registry file and key file stay underneath for everything else,
// and for secrets when no keyring answers.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "platform/platform.hpp"
#include "platform/xdg/secret_service_protector.hpp"
#include "platform/xdg/xdg_registry.hpp"

namespace tovik::app {

inline constexpr std::string_view kAutostartFileName = "tovikfelba.desktop";
inline constexpr std::string_view kLinkHandlerFileName = "tovikfelba-link.desktop";
inline constexpr std::string_view kDesktopTransportArgument = "--transport=desktop";
// The keyring item that holds the key secrets are sealed under.
inline constexpr std::string_view kKeyringSchema = "zev.irirozedir.adu.DataProtectionKey";
inline constexpr std::string_view kKeyringLabel = "Tovik Felba data-protection key";

// The entries' names and Exec lines, from the program's own registry keys.
platform::xdg::XdgRegistryOptions desktop_entry_options(platform::xdg::XdgFolders folders);

class DesktopPlatform {
 public:
  // `base` is the simulated desktop's platform; `key_file` its data protector.
  // Without the desktop's folders (no HOME) the registrations stay in the
  // registry file, and one line says so.
  DesktopPlatform(const platform::Platform& base, platform::DataProtector& key_file,
                  std::unique_ptr<platform::xdg::Keyring> keyring, std::function<void(std::string_view)> diagnostic);

  // `base` with the registry and the data protector replaced.
  platform::Platform platform();

 private:
  platform::Platform base_;
  std::unique_ptr<platform::xdg::XdgRegistry> registry_;
  platform::xdg::SecretServiceProtector protector_;
};

}  // namespace tovik::app
