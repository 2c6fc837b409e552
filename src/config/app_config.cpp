// The program's configuration as one record, with the service hosts and the
// release key taken from the build settings.
#include "config/app_config.hpp"

#include <utility>

#include "build_settings.hpp"

namespace tovik::config {

namespace {

// Assembles the configuration as plain values from constants and the build settings, reading
// nothing at run time. app_config is the entry point: it takes the window list from
// window_definitions and passes the two service hosts both to the security policy and to the
// update endpoints. https_origin writes the hosts the same way in both places. Each window starts
// from page_window, and the floating ones add their shared flags through floating_window.
std::string https_origin(std::string_view host) { return "https://" + std::string(host); }

// The windows share one index.html and differ by the query: route "menu" gives
// "index.html?window=menu". What is not set here keeps the defaults of WindowDefinition, so a
// window is visible, resizable and decorated unless the caller changes that.
WindowDefinition page_window(std::string label, std::string_view route, std::string title,
                             double width, double height) {
  WindowDefinition w;
  w.label = std::move(label);
  w.url = "index.html?window=" + std::string(route);
  w.title = std::move(title);
  w.width = width;
  w.height = height;
  return w;
}

// The pet, its menu and its guide: shapes drawn by the page on a clear, frameless,
// always-on-top window that stays out of the taskbar.
WindowDefinition floating_window(std::string label, std::string_view route, std::string title,
                                 double width, double height, bool visible) {
  WindowDefinition w = page_window(std::move(label), route, std::move(title), width, height);
  w.resizable = false;
  w.decorations = false;
  w.transparent = true;
  w.always_on_top = true;
  w.skip_taskbar = true;
  w.shadow = false;
  w.visible = visible;
  return w;
}

std::vector<WindowDefinition> window_definitions() {
  std::vector<WindowDefinition> windows;
  // The only window that starts visible.
  windows.push_back(floating_window("pet", "pet", "Tovik Felba", 320, 320, true));

  WindowDefinition settings = page_window("settings", "settings", "Tovik Felba 设置", 510, 860);
  // Equal minimum and maximum widths fix the width at 510; the height can grow from 680 with no
  // upper limit.
  settings.min_width = 510;
  settings.min_height = 680;
  settings.max_width = 510;
  settings.center = true;
  settings.decorations = false;
  settings.visible = false;
  settings.load_when_shown = true;
  windows.push_back(settings);

  // Label and route differ here: lookups use "pet-menu", the page sees "menu". This window and the
  // guide start hidden but leave load_when_shown off, so their pages do not wait for the first
  // show.
  windows.push_back(floating_window("pet-menu", "menu", "Tovik Felba 菜单", 350, 560, false));
  windows.push_back(
      floating_window("pet-onboarding", "onboarding", "Tovik Felba 新手引导", 445, 760, false));

  WindowDefinition share = page_window("share", "share", "分享这一刻", 800, 890);
  // Both limits equal the starting size, which holds the window at 800 by 890 although resizable
  // stays true.
  share.min_width = 800;
  share.min_height = 890;
  share.max_width = 800;
  share.max_height = 890;
  share.center = true;
  share.skip_taskbar = true;
  share.visible = false;
  share.load_when_shown = true;
  windows.push_back(share);

  WindowDefinition login = page_window("login", "login", "登录 Tovik Felba", 400, 680);
  login.center = true;
  login.resizable = false;
  login.decorations = false;
  login.visible = false;
  login.load_when_shown = true;
  windows.push_back(login);
  return windows;
}

}  // namespace

// The pointer refers into this object's own vector: it ends with the AppConfig and must not be
// kept across a change to the list.
const WindowDefinition* AppConfig::window(std::string_view label) const {
  for (const auto& w : windows) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

std::string content_security_policy(std::string_view primary_host, std::string_view secondary_host) {
  const std::string primary = https_origin(primary_host);
  const std::string secondary = https_origin(secondary_host);
  const std::string loopback = "http://127.0.0.1:* http://localhost:* http://[::1]:*";
  std::string csp;
  // The separator goes before every directive but the first, giving "default-src 'self';
  // object-src 'none'"; the last semicolon is added after the final directive.
  auto directive = [&csp](std::string_view name, const std::string& sources) {
    if (!csp.empty()) csp += "; ";
    csp += name;
    csp += ' ';
    csp += sources;
  };
  // Covers the fetch kinds not named below. base-uri and frame-ancestors do not fall back to it,
  // so they need their own entries.
  directive("default-src", "'self'");
  directive("object-src", "'none'");
  directive("base-uri", "'none'");
  directive("frame-ancestors", "'none'");
  // The order of sources within a directive has no effect. The web socket port is the same as in
  // dev_url, so the two must change together.
  directive("connect-src", "'self' ipc: http://ipc.localhost " + secondary + " " + primary + " " +
                               loopback + " ws://127.0.0.1:15473");
  directive("img-src", "'self' asset: http://asset.localhost https://asset.localhost " + secondary +
                           " " + primary + " " + loopback + " data: blob:");
  directive("media-src", "'self' " + loopback + " data: blob:");
  // Inline styles are allowed, but script-src lacks the same keyword, so inline scripts in a page
  // are blocked.
  directive("style-src", "'self' 'unsafe-inline'");
  directive("script-src", "'self'");
  directive("font-src", "'self' data:");
  csp += ';';
  return csp;
}

AppConfig app_config() {
  AppConfig config;
  config.identity = Identity{
      .product_name = "Tovik Felba",
      .version = std::string(build::kVersion),
      .identifier = "zev.irirozedir.adu",
      .package_description = "Tovik Felba - desktop companion pet",
      .package_name = "tovikfelba",
  };
  config.frontend_dist = "../dist";
  config.dev_url = "http://127.0.0.1:15473/";
  config.icons = {"icons/icon.png", "icons/icon.ico"};
  config.windows = window_definitions();
  config.content_security_policy = content_security_policy(build::kPrimaryHost, build::kSecondaryHost);
  // Here order counts, unlike in the policy: the primary host comes first.
  config.updater = UpdaterConfig{
      .endpoints = {https_origin(build::kPrimaryHost) + "/api/versions/latest.json",
                    https_origin(build::kSecondaryHost) + "/api/versions/latest.json"},
      .public_key = std::string(build::kUpdaterPublicKey),
      .windows_install_mode = "passive",
  };
  return config;
}

}  // namespace tovik::config
