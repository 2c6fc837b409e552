// The application's build-time configuration: identity, the six window
// definitions, the content security policy and the updater's settings. Built once
// before the shell starts and never changed afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::config {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string package_description;
  std::string package_name;
};

// One window of the application. Sizes are logical pixels. Flags the table of
// windows does not name keep the shell's defaults given here.
struct WindowDefinition {
  std::string label;
  std::string url;  // relative to the application's asset scheme
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool visible = true;
  bool create = true;
  // A hidden window's page loads when the window is first shown, where a
  // transport can wait: until then it costs nothing. Only for pages the
  // program shows; a page that shows its own window must be listening.
  bool load_when_shown = false;

  bool drag_drop_enabled = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focusable = true;
  bool focus = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // asked in this order
  std::string public_key;              // minisign public-key text, base64-encoded
  std::string windows_install_mode;    // "passive"
};

struct AppConfig {
  Identity identity;
  std::string frontend_dist;  // the built pages, relative to the configuration
  std::string dev_url;        // where a development build loads the pages from
  std::vector<std::string> icons;
  std::vector<WindowDefinition> windows;
  std::string content_security_policy;
  UpdaterConfig updater;

  const WindowDefinition* window(std::string_view label) const;
};

// The policy every page is served with, for the two service hosts.
std::string content_security_policy(std::string_view primary_host, std::string_view secondary_host);

// The program's configuration, with the service hosts and the release key of this build.
AppConfig app_config();

}  // namespace tovik::config
