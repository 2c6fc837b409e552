/*
 * These tests check what the simulated system tells a program about itself and others: folders,
 * environment, process ids, image paths, elevation and opened links. Most answers come from
 * settings passed in by the test, so results do not depend on the machine. The executable path
 * falls back to a real one when none is given. Process data is read through an instance on a
 * desktop that also holds the foreign processes.
 */
#include "platform/sim/sim_os_services.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"
#include "platform/sim/sim_launcher.hpp"

namespace tovik::platform::sim {
namespace {

TEST(SimOsServices, AppDataFolderPrefersAppdataThenXdgThenHome) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<std::string> expected;
  };
  // The third case walks the whole chain: an empty APPDATA counts as unset, a relative
  // XDG_DATA_HOME is ignored, and HOME gets "/.local/share" added. With an empty map there is no
  // folder at all, so the test process's own variables are not consulted.
  const Case cases[] = {
      {{{"APPDATA", "/w/AppData/Roaming"}, {"XDG_DATA_HOME", "/x"}}, "/w/AppData/Roaming"},
      {{{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data"},
      {{{"APPDATA", ""}, {"XDG_DATA_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.local/share"},
      {{}, std::nullopt},
  };
  Faults faults;
  for (const Case& c : cases) {
    SimOsServices os(faults, 1, {.environment = c.env});
    auto folder = os.app_data_folder();
    if (c.expected) {
      ASSERT_TRUE(folder) << folder.error();
      EXPECT_EQ(folder->string(), *c.expected);
    } else {
      EXPECT_FALSE(folder);
    }
  }
}

TEST(SimOsServices, EnvironmentTempFolderExecutableAndProcessId) {
  Faults faults;
  SimOsServices os(faults, 4040, {.executable_path = "/opt/tovik/tovikfelba"});
  EXPECT_EQ(os.environment("TOVIK_DEBUG"), std::nullopt);
  ASSERT_TRUE(os.set_environment("TOVIK_DEBUG", "1"));
  EXPECT_EQ(os.environment("TOVIK_DEBUG"), "1");
  // A name containing an equals sign is refused, since environment entries are written as
  // name=value.
  EXPECT_FALSE(os.set_environment("A=B", "1"));
  // TMPDIR is not set yet, so this is the default. Setting it below takes effect on the next call,
  // which means the folder is not cached.
  EXPECT_EQ(os.temp_folder()->string(), "/tmp");
  ASSERT_TRUE(os.set_environment("TMPDIR", "/var/tmp/u"));
  EXPECT_EQ(os.temp_folder()->string(), "/var/tmp/u");
  EXPECT_EQ(os.executable_path()->string(), "/opt/tovik/tovikfelba");
  EXPECT_EQ(os.process_id(), 4040u);

  // With no configured path the service has to find one itself, so only its form can be checked.
  SimOsServices real(faults, 1, {});
  auto exe = real.executable_path();
  ASSERT_TRUE(exe);
  EXPECT_TRUE(exe->is_absolute());
}

TEST(SimOsServices, InstancesOnOneDesktopHaveTheirOwnProcessIds) {
  SimDesktop desk({});
  SimInstance& a = desk.add_instance();
  SimInstance& b = desk.add_instance();
  EXPECT_NE(a.process_id(), b.process_id());
  // The id is exposed by two services, and both have to agree with the instance they belong to.
  EXPECT_EQ(a.platform().os.process_id(), a.process_id());
  EXPECT_EQ(b.platform().processes.current_process_id(), b.process_id());
}

TEST(SimProcesses, ImagePathAndElevationOrWhyTheyCannotBeRead) {
  SimDesktop desk({});
  Platform p = desk.add_instance().platform();
  const auto plain = desk.add_process({.image_path = u"C:\\Windows\\notepad.exe"});
  // A process that cannot be opened gives neither its path nor its elevation, even though both are
  // set here.
  const auto admin = desk.add_process({.image_path = u"C:\\x\\admin.exe", .can_open = false, .elevated = true});
  // This process can be opened but its token cannot be read. Elevation then succeeds with the
  // value `token_unreadable`, unlike the plain failure for `admin`.
  const auto no_token = desk.add_process({.token_readable = false});
  const auto elevated = desk.add_process({.image_path = u"C:\\e.exe", .elevated = true});

  EXPECT_EQ(p.processes.image_path(plain), std::u16string(u"C:\\Windows\\notepad.exe"));
  EXPECT_FALSE(p.processes.image_path(admin));
  EXPECT_FALSE(p.processes.image_path(no_token));  // unreadable image name
  EXPECT_FALSE(p.processes.image_path(99999));
  EXPECT_EQ(p.processes.elevation(plain), Elevation::not_elevated);
  EXPECT_EQ(p.processes.elevation(elevated), Elevation::elevated);
  EXPECT_EQ(p.processes.elevation(no_token), Elevation::token_unreadable);
  EXPECT_FALSE(p.processes.elevation(admin));
}

TEST(SimLauncher, RecordsEveryLinkInTestsWithoutStartingAnything) {
  Faults faults;
  // Passing false makes the launcher record links without starting a program.
  SimLauncher launcher(faults, false);
  ASSERT_TRUE(launcher.open_url("https://tovikfelba.example/"));
  // The spaces and shell characters must come back exactly as given, so the launcher neither
  // escapes nor cuts the link.
  ASSERT_TRUE(launcher.open_url("http://127.0.0.1:17631/a b;$(rm -rf x)"));
  EXPECT_EQ(launcher.opened(), (std::vector<std::string>{"https://tovikfelba.example/",
                                                         "http://127.0.0.1:17631/a b;$(rm -rf x)"}));
}

}  // namespace
}  // namespace tovik::platform::sim
