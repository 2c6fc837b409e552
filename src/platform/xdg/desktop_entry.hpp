// The freedesktop files a program registers itself with: desktop entries
// (the .desktop key-file format), the default-application list mimeapps.list as
// `xdg-mime default` writes it, and the base folders they live under. Written by
// hand: no packaged library writes these small formats without a toolkit.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os_services.hpp"
#include "support/result.hpp"

namespace tovik::platform::xdg {

struct XdgFolders {
  std::filesystem::path config_home;  // $XDG_CONFIG_HOME, else ~/.config
  std::filesystem::path data_home;    // $XDG_DATA_HOME, else ~/.local/share
};

// A relative or empty variable counts as unset, as the base-directory convention says.
Result<XdgFolders> xdg_folders(OsServices& os);

struct DesktopEntry {
  std::string name;
  std::vector<std::string> exec;     // the program and its arguments, as they should arrive
  std::optional<std::string> field;  // a field code appended to Exec unquoted, such as "%u"
  std::vector<std::string> mime_types;
  bool no_display = false;
};

// One argument of an Exec line: bare when it holds no reserved character, else
// quoted with `"`, `` ` ``, `$` and `\` escaped; `%` is doubled either way.
// Bare arguments keep simple launchers (xdg-open's generic one splits at blanks) working.
std::string exec_argument(std::string_view argument);

// The file's text: the [Desktop Entry] group, values escaped as key-file strings.
std::string desktop_entry_text(const DesktopEntry& entry);

// The first argument of the Exec line in the [Desktop Entry] group: the program.
Result<std::string> desktop_entry_program(std::string_view file_text);

// mimeapps.list with the default of `mime_type` under [Default Applications]
// set to `desktop_file`; every other line stays where it was.
std::string with_default_application(std::string_view mimeapps, std::string_view mime_type,
                                     std::string_view desktop_file);

}  // namespace tovik::platform::xdg
