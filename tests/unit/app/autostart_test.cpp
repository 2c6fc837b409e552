/*
 * Checks the registry entries that start the program at login and open its links, using a
 * simulated desktop with its own registry. Each test calls the functions with that registry and
 * the OS services of one instance, then reads the values back. Faults set on the desktop make the
 * path lookup or the registry writes fail, to show what is left behind in each case.
 */
#include "app/autostart.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "platform/sim/sim_registry.hpp"

namespace tovik::app {
namespace {

using platform::sim::Fault;

// The desktop is declared first because the other members are references obtained from it. The
// space in the executable's path makes the quoting matter.
class AutostartTest : public ::testing::Test {
 protected:
  platform::sim::SimDesktop desktop{{}};
  platform::sim::SimInstance& instance =
      desktop.add_instance({.executable_path = std::filesystem::path("/opt/Tovik Felba/tovikfelba")});
  platform::Registry& registry = desktop.registry();
  platform::OsServices& os = instance.os();
};

TEST_F(AutostartTest, WritesTheQuotedPathAndDeletesItAgain) {
  set_autostart(registry, os, true);
  EXPECT_EQ(registry.get_string(kRunKey, kAutostartValueName), "\"/opt/Tovik Felba/tovikfelba\"");
  set_autostart(registry, os, false);
  EXPECT_FALSE(registry.get_string(kRunKey, kAutostartValueName));
  // Already gone: nothing visible happens.
  set_autostart(registry, os, false);
  EXPECT_FALSE(registry.get_string(kRunKey, kAutostartValueName));
  RegistryAutostart control(registry, os);
  EXPECT_TRUE(control.set_autostart(true));
  EXPECT_TRUE(registry.get_string(kRunKey, kAutostartValueName));
}

TEST_F(AutostartTest, RegistersTheLinkSchemeWithTheExecutableAsItsCommand) {
  register_url_protocol(registry, os);
  EXPECT_EQ(registry.get_string(kLinkClassKey, ""), "URL:Tovik Felba Protocol");
  EXPECT_EQ(registry.get_string(kLinkClassKey, "URL Protocol"), "");
  // The Windows shell puts the opened link in place of %1. Path and link have separate quotes, so
  // a space in either doesn't split the argument.
  EXPECT_EQ(registry.get_string("Software\\Classes\\tovikfelba\\shell\\open\\command", ""),
            "\"/opt/Tovik Felba/tovikfelba\" \"%1\"");
}

TEST_F(AutostartTest, WithoutTheExecutablesPathNothingPointsAnywhere) {
  desktop.faults().fail(Fault::executable_path);
  set_autostart(registry, os, true);
  EXPECT_FALSE(registry.get_string(kRunKey, kAutostartValueName));
  register_url_protocol(registry, os);
  // The class key doesn't depend on the path, so it is still written; only the command key is left
  // out.
  EXPECT_EQ(registry.get_string(kLinkClassKey, ""), "URL:Tovik Felba Protocol");
  EXPECT_FALSE(registry.key_exists("Software\\Classes\\tovikfelba\\shell\\open\\command").value());
}

TEST_F(AutostartTest, RegistryErrorsAreSwallowed) {
  desktop.faults().fail(Fault::registry_write);
  set_autostart(registry, os, true);
  register_url_protocol(registry, os);
  desktop.faults().clear(Fault::registry_write);
  // Both calls had to return normally despite the fault, and no autostart value was left behind.
  EXPECT_FALSE(registry.get_string(kRunKey, kAutostartValueName));
}

}  // namespace
}  // namespace tovik::app
