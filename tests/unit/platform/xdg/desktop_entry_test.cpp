/*
 * Checks the text of desktop entries and of the default-applications list, and the choice of the
 * XDG base folders. An entry is written by desktop_entry_text and its program read back by
 * desktop_entry_program, so the two must undo each other's escaping. with_default_application maps
 * the old list text to the new one without touching a file, and xdg_folders reads the environment
 * of a simulated instance.
 */
#include "platform/xdg/desktop_entry.hpp"

#include <gtest/gtest.h>

#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_instance.hpp"

namespace tovik::platform::xdg {
namespace {

TEST(DesktopEntryTest, ExecArgumentsAreQuotedOnlyWhenTheyMustBeAndReadBackWhole) {
  struct Case {
    std::string program;
    std::string exec;  // the Exec value as it stands in the file
  };
  // Two layers of escaping add up. Inside quotes a backslash, quote, dollar or backtick gets a
  // backslash, then the file's string rule doubles every backslash: one backslash in a path ends
  // as four. A tab is written as backslash and t. A percent sign is doubled because it opens a
  // field code, but does not call for quotes by itself.
  const std::vector<Case> cases = {
      {"/opt/tovik/tovikfelba", "/opt/tovik/tovikfelba"},
      {"/home/a b/tovikfelba", R"("/home/a b/tovikfelba")"},
      {R"(/x/say"hi"/t)", R"("/x/say\\"hi\\"/t")"},
      {R"(/x/back\slash)", R"("/x/back\\\\slash")"},
      {"/x/$HOME/`id`", R"("/x/\\$HOME/\\`id\\`")"},
      {"/x/100%/t", "/x/100%%/t"},
      {"/x/100% b", R"("/x/100%% b")"},
      {"/x/tab\there", R"("/x/tab\there")"},
  };
  for (const auto& c : cases) {
    const std::string text =
        desktop_entry_text({.name = "Tovik Felba", .exec = {c.program, "--transport=desktop"}, .field = "%u"});
    // The newlines on both sides pin the whole line. The field code keeps its single percent sign,
    // unlike a percent sign in the program's path.
    EXPECT_NE(text.find("\nExec=" + c.exec + " --transport=desktop %u\n"), std::string::npos) << text;
    // Reading back gives the program alone, without arguments or field code and with both layers
    // of escaping undone.
    EXPECT_EQ(desktop_entry_program(text), c.program) << text;
  }
}

TEST(DesktopEntryTest, TheEntryCarriesItsTypesAndHidesFromMenusWhenAsked) {
  const std::string text = desktop_entry_text({.name = "Tovik Felba",
                                               .exec = {"/opt/t"},
                                               .mime_types = {"x-scheme-handler/tovikfelba"},
                                               .no_display = true});
  EXPECT_EQ(text,
            "[Desktop Entry]\nType=Application\nName=Tovik Felba\nExec=/opt/t\n"
            "MimeType=x-scheme-handler/tovikfelba;\nNoDisplay=true\n");
  // Only the [Desktop Entry] group's Exec counts.
  EXPECT_EQ(desktop_entry_program("[Desktop Action x]\nExec=/other\n[Desktop Entry]\nExec = /mine %u\n"), "/mine");
  EXPECT_FALSE(desktop_entry_program("[Desktop Entry]\nName=x\n"));
  // A quote that never closes gives no program at all, not the part read so far.
  EXPECT_FALSE(desktop_entry_program("[Desktop Entry]\nExec=\"/open\n"));
}

TEST(DesktopEntryTest, TheDefaultHandlerReplacesItsOwnLineAndKeepsEveryOther) {
  const std::string type = "x-scheme-handler/tovikfelba";
  EXPECT_EQ(with_default_application("", type, "t.desktop"), "[Default Applications]\n" + type + "=t.desktop\n");
  // A missing group is added at the end after a blank line, and the groups before it stay as they
  // were.
  EXPECT_EQ(with_default_application("[Added Associations]\ntext/plain=ed.desktop;\n", type, "t.desktop"),
            "[Added Associations]\ntext/plain=ed.desktop;\n\n[Default Applications]\n" + type + "=t.desktop\n");
  const std::string before =
      "[Default Applications]\ntext/html=web.desktop\n" + type + "=old.desktop\n\n[Added Associations]\n" + type +
      "=old.desktop;\n";
  // The new line goes directly below the group's heading and the old one is dropped. The same type
  // under [Added Associations] belongs to another group and keeps its old value.
  EXPECT_EQ(with_default_application(before, type, "t.desktop"),
            "[Default Applications]\n" + type + "=t.desktop\ntext/html=web.desktop\n\n[Added Associations]\n" + type +
                "=old.desktop;\n");
  // A type that only begins like ours is another type.
  EXPECT_NE(with_default_application("[Default Applications]\n" + type + "x=y.desktop\n", type, "t.desktop")
                .find(type + "x=y.desktop"),
            std::string::npos);
}

TEST(DesktopEntryTest, FoldersComeFromTheVariablesWhenAbsoluteElseFromHome) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::optional<XdgFolders> folders;
  };
  // A relative or empty variable counts as unset and falls back to HOME. HOME may be missing when
  // both variables are absolute, but with only one of them the other folder has no base and the
  // whole result fails.
  const std::vector<Case> cases = {
      {{{"HOME", "/home/u"}}, XdgFolders{"/home/u/.config", "/home/u/.local/share"}},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}}, XdgFolders{"/c", "/d"}},
      {{{"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}}, XdgFolders{"/c", "/d"}},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "rel"}, {"XDG_DATA_HOME", ""}},
       XdgFolders{"/home/u/.config", "/home/u/.local/share"}},
      {{{"XDG_CONFIG_HOME", "/c"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    sim::SimDesktop desktop({});
    auto& instance = desktop.add_instance({.environment = c.environment});
    auto folders = xdg_folders(instance.os());
    ASSERT_EQ(folders.has_value(), c.folders.has_value());
    // An expected failure has no folders to compare.
    if (!folders) continue;
    EXPECT_EQ(folders->config_home, c.folders->config_home);
    EXPECT_EQ(folders->data_home, c.folders->data_home);
  }
}

}  // namespace
}  // namespace tovik::platform::xdg
