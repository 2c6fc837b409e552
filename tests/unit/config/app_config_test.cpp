/*
 * Pins the built-in configuration: the window table, the product's identity, the updater settings,
 * the content security policy and the operations that pages may call. Most tests build the whole
 * AppConfig and pick windows from it by label or position, so a renamed label, a changed order or
 * a flipped flag shows up here. The capability is asked about the same six labels, so the window
 * table and the grants have to change together.
 */
#include "config/app_config.hpp"

#include <gtest/gtest.h>

#include "build_settings.hpp"
#include "config/capability.hpp"
#include "support/base64.hpp"

namespace tovik::config {
namespace {

TEST(AppConfig, WindowsInTableOrderWithOnlyThePetVisible) {
  const AppConfig c = app_config();
  ASSERT_EQ(c.windows.size(), 6u);
  const char* labels[] = {"pet", "settings", "pet-menu", "pet-onboarding", "share", "login"};
  // Label and route differ for two windows: pet-menu loads `?window=menu` and pet-onboarding loads
  // `?window=onboarding`.
  const char* routes[] = {"pet", "settings", "menu", "onboarding", "share", "login"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(c.windows[i].label, labels[i]);
    EXPECT_EQ(c.windows[i].url, std::string("index.html?window=") + routes[i]);
    // Only index 0, the pet, starts visible; the other five have the create flag too but begin
    // hidden.
    EXPECT_EQ(c.windows[i].visible, i == 0) << labels[i];
    EXPECT_TRUE(c.windows[i].create);
  }
}

TEST(AppConfig, FlagsAndLimitsOfEachWindow) {
  const AppConfig c = app_config();
  const auto& pet = *c.window("pet");
  EXPECT_EQ(pet.width, 320);
  EXPECT_TRUE(pet.transparent && pet.always_on_top && pet.skip_taskbar);
  EXPECT_FALSE(pet.resizable || pet.decorations || pet.shadow || pet.center);

  const auto& settings = *c.window("settings");
  EXPECT_EQ(settings.title, "Tovik Felba 设置");
  EXPECT_EQ(settings.min_width, 510);
  EXPECT_EQ(settings.min_height, 680);
  // Equal minimum and maximum fix the width at 510, while the height may grow from 680 without a
  // limit, so resizing still has an effect.
  EXPECT_EQ(settings.max_width, 510);
  EXPECT_FALSE(settings.max_height.has_value());
  EXPECT_TRUE(settings.center && settings.resizable && settings.shadow && !settings.skip_taskbar);

  // Only the share window has the system's frame, and its limits hold its size.
  for (const auto& w : c.windows) EXPECT_EQ(w.decorations, w.label == "share") << w.label;
  const auto& share = *c.window("share");
  EXPECT_EQ(share.min_width, share.max_width);
  EXPECT_EQ(share.min_height, share.max_height);
  // The fixed width must also be the starting width, or the window would open at a size that its
  // own limits forbid.
  EXPECT_EQ(*share.min_width, share.width);
  EXPECT_TRUE(share.skip_taskbar);

  const auto& login = *c.window("login");
  EXPECT_EQ(login.title, "登录 Tovik Felba");
  EXPECT_FALSE(login.resizable);
  EXPECT_TRUE(login.center);
  for (const char* l : {"pet-menu", "pet-onboarding"}) {
    const auto& w = *c.window(l);
    EXPECT_TRUE(w.transparent && w.always_on_top && w.skip_taskbar) << l;
    EXPECT_FALSE(w.resizable || w.decorations || w.shadow) << l;
  }
}

TEST(AppConfig, IdentityAndUpdater) {
  const AppConfig c = app_config();
  EXPECT_EQ(c.identity.product_name, "Tovik Felba");
  EXPECT_EQ(c.identity.version, "1.0.7");
  EXPECT_EQ(c.identity.identifier, "zev.irirozedir.adu");
  EXPECT_EQ(c.identity.package_name, "tovikfelba");
  ASSERT_EQ(c.updater.endpoints.size(), 2u);
  // The hosts come from the build settings, so the expected addresses are composed from the same
  // constants and hold for whichever hosts are built in.
  EXPECT_EQ(c.updater.endpoints[0],
            "https://" + std::string(build::kPrimaryHost) + "/api/versions/latest.json");
  EXPECT_EQ(c.updater.endpoints[1],
            "https://" + std::string(build::kSecondaryHost) + "/api/versions/latest.json");
  EXPECT_EQ(c.updater.windows_install_mode, "passive");
  EXPECT_EQ(c.updater.public_key.size(), 152u);
  // The key is stored as base64 of a whole key text, so its 152 characters decode to at most 114
  // bytes, beginning with the comment line and not with the key itself.
  auto text = support::base64_decode(c.updater.public_key);
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(std::string(text->begin(), text->end()).starts_with("untrusted comment: "));
}

TEST(ContentSecurityPolicy, ComposedInOrder) {
  // The primary host is the first argument, yet connect-src and img-src list the secondary one
  // first: s.example stands before p.example. The other directives name neither host. The
  // comparison is on the exact text, so a moved space or source fails it.
  EXPECT_EQ(content_security_policy("p.example", "s.example"),
            "default-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
            "connect-src 'self' ipc: http://ipc.localhost https://s.example https://p.example "
            "http://127.0.0.1:* http://localhost:* http://[::1]:* ws://127.0.0.1:15473; "
            "img-src 'self' asset: http://asset.localhost https://asset.localhost https://s.example "
            "https://p.example http://127.0.0.1:* http://localhost:* http://[::1]:* data: blob:; "
            "media-src 'self' http://127.0.0.1:* http://localhost:* http://[::1]:* data: blob:; "
            "style-src 'self' 'unsafe-inline'; script-src 'self'; font-src 'self' data:;");
  EXPECT_EQ(app_config().content_security_policy,
            content_security_policy(build::kPrimaryHost, build::kSecondaryHost));
}

TEST(Capability, GrantsThePagesOperationsOnly) {
  const Capability cap = default_capability();
  for (const char* w : {"pet", "settings", "pet-menu", "pet-onboarding", "share", "login"}) {
    EXPECT_TRUE(cap.allows(w, "shell.window.set_ignore_cursor_events")) << w;
  }
  EXPECT_TRUE(cap.allows("pet", "shell.updater.download_and_install"));
  EXPECT_TRUE(cap.allows("share", "shell.dialog.save"));
  // These refusals are about the operation, since the grants above show that the pet is a known
  // window. The last line tests the other half, a label outside the six.
  EXPECT_FALSE(cap.allows("pet", "shell.window.set_always_on_top"));
  EXPECT_FALSE(cap.allows("pet", "shell.window.set_decorations"));
  EXPECT_FALSE(cap.allows("pet", "shell.app.exit"));
  EXPECT_FALSE(cap.allows("stranger", "shell.window.show"));
}

}  // namespace
}  // namespace tovik::config
