// Autostart value and link-scheme class in the current user's registry.
#include "app/autostart.hpp"

#include <fmt/format.h>

namespace tovik::app {

namespace {

// Hands a missing path on as nullopt, so the callers decide what to leave out.
std::optional<std::string> executable_text(platform::OsServices& os) {
  auto path = os.executable_path();
  if (!path) return std::nullopt;
  return path->string();
}

}  // namespace

std::string quoted_executable(platform::OsServices& os) {
  auto text = executable_text(os);
  // The quotes keep a path with blanks in it together as one argument. An unknown path gives an
  // empty string, not a pair of quotes.
  return text ? fmt::format("\"{}\"", *text) : std::string();
}

void set_autostart(platform::Registry& registry, platform::OsServices& os, bool enabled) {
  // Runs before either branch, so when the key cannot be had, switching off stops here too.
  if (!registry.create_key(kRunKey)) return;
  if (enabled) {
    auto path = executable_text(os);
    // Nothing is written without a path, so data from an earlier run stays as it was.
    if (!path) return;
    (void)registry.set_string(kRunKey, kAutostartValueName, fmt::format("\"{}\"", *path));
  } else {
    // A value that is already gone is no different from one that was deleted.
    (void)registry.delete_value(kRunKey, kAutostartValueName);
  }
}

void register_url_protocol(platform::Registry& registry, platform::OsServices& os) {
  if (!registry.create_key(kLinkClassKey)) return;
  (void)registry.set_string(kLinkClassKey, "", kLinkClassDescription);
  (void)registry.set_string(kLinkClassKey, kUrlProtocolValueName, "");
  auto path = executable_text(os);
  if (!path) return;
  // desktop_entry_options composes the same key from the same constants; the two must stay equal
  // for the open command to be recognised there.
  const std::string command_key = fmt::format("{}\\{}", kLinkClassKey, kOpenCommandSubkey);
  if (!registry.create_key(command_key)) return;
  (void)registry.set_string(command_key, "", fmt::format("\"{}\" \"%1\"", *path));
}

Status RegistryAutostart::set_autostart(bool enabled) {
  // The app:: prefix is needed: inside the class the plain name finds this one-argument member and
  // hides the free function.
  app::set_autostart(registry_, os_, enabled);
  return {};
}

}  // namespace tovik::app
