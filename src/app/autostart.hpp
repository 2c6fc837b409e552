// The program's two registrations under the current user's registry: the
// autostart value (started at sign-in) and the class of the link scheme
// (started with a "tovikfelba://" link). Both are fire-and-forget: every
// registry or path error is ignored and the program goes on.
#pragma once

#include <string>
#include <string_view>

#include "core/settings_commands.hpp"
#include "platform/os_services.hpp"
#include "platform/registry.hpp"

namespace tovik::app {

inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kAutostartValueName = "TovikFelba";
inline constexpr std::string_view kLinkClassKey = "Software\\Classes\\tovikfelba";
inline constexpr std::string_view kLinkClassDescription = "URL:Tovik Felba Protocol";
inline constexpr std::string_view kUrlProtocolValueName = "URL Protocol";
inline constexpr std::string_view kOpenCommandSubkey = "shell\\open\\command";

// "\"{path}\"": the running executable's path between double quotes.
std::string quoted_executable(platform::OsServices& os);

// On: the Run value "TovikFelba" with the quoted executable path (replacing
// earlier data). Off: deletes that value.
void set_autostart(platform::Registry& registry, platform::OsServices& os, bool enabled);

// The class key's description and "URL Protocol" values, then its open
// command: the quoted executable path, a blank and "\"%1\"". Without the
// executable's path the command is left out.
void register_url_protocol(platform::Registry& registry, platform::OsServices& os);

// set_settings' view of the autostart value.
class RegistryAutostart final : public core::AutostartControl {
 public:
  RegistryAutostart(platform::Registry& registry, platform::OsServices& os) : registry_(registry), os_(os) {}
  // Always succeeds: the setting keeps the user's choice whatever the registry did.
  Status set_autostart(bool enabled) override;

 private:
  platform::Registry& registry_;
  platform::OsServices& os_;
};

}  // namespace tovik::app
