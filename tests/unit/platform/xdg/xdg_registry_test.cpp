/*
 * Checks a registry layer that turns two values, the autostart value and the link scheme's
 * command, into desktop entry files and passes other values to the registry below it. The tests go
 * through app::set_autostart and app::register_url_protocol as the program does, then compare the
 * files, what the layer reads back and what reached the lower registry. Writing the scheme's
 * command also edits mimeapps.list, so that the new entry becomes the default handler.
 */
#include "platform/xdg/xdg_registry.hpp"

#include <gtest/gtest.h>

#include "app/autostart.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "platform/sim/sim_registry.hpp"
#include "support/temp_dir.hpp"

namespace tovik::platform::xdg {
namespace {

using test_support::read_file;

// Members are built in this order, and later ones use earlier ones: the paths need the temporary
// folder, the instance needs the desktop and the program's path, and the registry needs the
// desktop.
struct XdgRegistryTest : ::testing::Test {
  test_support::TempDir temp;
  // The space in the folder's name makes quotes necessary in every Exec line below.
  std::filesystem::path exe = temp / "the program" / "tovikfelba";
  sim::SimDesktop desktop{{}};
  sim::SimInstance& instance = desktop.add_instance({.executable_path = exe});
  // The layer knows its two values by the key and value names given here, which are the app's own
  // constants. The arguments go into the Exec lines but are not part of the value read back.
  XdgRegistry registry{desktop.registry(),
                       {.folders = {.config_home = temp / "config", .data_home = temp / "data"},
                        .app_name = "Tovik Felba",
                        .autostart_key = std::string(app::kRunKey),
                        .autostart_value = std::string(app::kAutostartValueName),
                        .autostart_file = "tovikfelba.desktop",
                        .scheme_command_key = std::string(app::kLinkClassKey) + "\\" +
                                              std::string(app::kOpenCommandSubkey),
                        .scheme = "tovikfelba",
                        .scheme_file = "tovikfelba-link.desktop",
                        .arguments = {"--transport=desktop"}}};
  std::filesystem::path autostart = temp / "config" / "autostart" / "tovikfelba.desktop";
  std::filesystem::path handler = temp / "data" / "applications" / "tovikfelba-link.desktop";
  std::filesystem::path mimeapps = temp / "config" / "mimeapps.list";
  std::string quoted_exe = "\"" + exe.string() + "\"";
};

TEST_F(XdgRegistryTest, AutostartOnWritesTheEntryAndOffRemovesIt) {
  app::set_autostart(registry, instance.os(), true);
  EXPECT_EQ(read_file(autostart), "[Desktop Entry]\nType=Application\nName=Tovik Felba\nExec=" + quoted_exe +
                                       " --transport=desktop\n");
  // What the registry gives back is the value as written.
  EXPECT_EQ(registry.get_string(app::kRunKey, "tovikfelba"), quoted_exe);
  // The value lives in the file alone, and the registry below never receives it.
  EXPECT_FALSE(desktop.registry().get_string(app::kRunKey, app::kAutostartValueName));

  app::set_autostart(registry, instance.os(), false);
  EXPECT_FALSE(std::filesystem::exists(autostart));
  auto gone = registry.get_string(app::kRunKey, app::kAutostartValueName);
  ASSERT_FALSE(gone);
  // A missing entry file reads as the error for a missing registry value, so callers need not know
  // which of the two lies behind the name.
  EXPECT_EQ(gone.error(), "read registry value: The system cannot find the file specified. (os error 2)");
  // Off again, with nothing left to remove: nothing visible happens.
  app::set_autostart(registry, instance.os(), false);
  EXPECT_FALSE(std::filesystem::exists(autostart));
}

TEST_F(XdgRegistryTest, TheLinkSchemeGetsAHandlerEntryMadeTheDefault) {
  // The test writes the list itself before the layer has run, so it has to create the folder
  // first.
  std::filesystem::create_directories(mimeapps.parent_path());
  test_support::write_file(mimeapps, "[Default Applications]\ntext/html=web.desktop\n\n[Added Associations]\n"
                                     "image/png=view.desktop;\n");
  app::register_url_protocol(registry, instance.os());
  // The registry command's "%1" becomes the field code %u, and the type line ties the entry to the
  // scheme.
  EXPECT_EQ(read_file(handler), "[Desktop Entry]\nType=Application\nName=Tovik Felba\nExec=" + quoted_exe +
                                    " --transport=desktop %u\nMimeType=x-scheme-handler/tovikfelba;\n"
                                    "NoDisplay=true\n");
  EXPECT_EQ(read_file(mimeapps),
            "[Default Applications]\nx-scheme-handler/tovikfelba=tovikfelba-link.desktop\ntext/html=web.desktop\n\n"
            "[Added Associations]\nimage/png=view.desktop;\n");
  // The class's other values stay registry values.
  EXPECT_EQ(desktop.registry().get_string(app::kLinkClassKey, ""), app::kLinkClassDescription);
  // The command is rebuilt in its registry form: "%1" is back and the transport argument is gone.
  // The empty name is the key's default value.
  EXPECT_EQ(registry.get_string(std::string(app::kLinkClassKey) + "\\shell\\open\\command", ""),
            quoted_exe + " \"%1\"");
  // Every start writes it again; the list does not grow.
  app::register_url_protocol(registry, instance.os());
  // Equal first and last positions mean that the name stands in the list once.
  EXPECT_EQ(read_file(mimeapps).find("tovikfelba-link.desktop"), read_file(mimeapps).rfind("tovikfelba-link.desktop"));

  // The command's key lies below this one, so deleting the parent has to remove the handler file
  // as well.
  ASSERT_TRUE(registry.delete_key(app::kLinkClassKey));
  EXPECT_FALSE(std::filesystem::exists(handler));
}

TEST_F(XdgRegistryTest, WithoutTheProgramsPathNoEntryIsWritten) {
  // The lookup of the program's path is made to fail, so neither call below has a path to put into
  // an entry.
  desktop.faults().fail(sim::Fault::executable_path, "no path", 2);
  app::set_autostart(registry, instance.os(), true);
  app::register_url_protocol(registry, instance.os());
  EXPECT_FALSE(std::filesystem::exists(autostart));
  EXPECT_FALSE(std::filesystem::exists(handler));
  // Registration still writes the value that needs no path.
  EXPECT_TRUE(desktop.registry().get_string(app::kLinkClassKey, app::kUrlProtocolValueName));
  // A value that is not a quoted program is refused, not written half-understood.
  EXPECT_FALSE(registry.set_string(app::kRunKey, app::kAutostartValueName, "tovikfelba --x"));
  EXPECT_FALSE(std::filesystem::exists(autostart));
}

}  // namespace
}  // namespace tovik::platform::xdg
