// The current user's registry on a freedesktop desktop. Two values stand for
// files: the autostart value is the autostart entry under
// $XDG_CONFIG_HOME/autostart, and the open command of the link scheme's class
// is a handler entry under $XDG_DATA_HOME/applications, made the scheme's
// default in mimeapps.list. Writing such a value writes its file, deleting it
// removes the file, reading it reads the file back; every other key and value
// is kept by the registry underneath.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/file_services.hpp"
#include "platform/registry.hpp"
#include "platform/xdg/desktop_entry.hpp"

namespace tovik::platform::xdg {

struct XdgRegistryOptions {
  XdgFolders folders;
  std::string app_name;  // the entries' Name
  // The value whose data is the autostart command ("\"{program}\""), and its file's name.
  std::string autostart_key;
  std::string autostart_value;
  std::string autostart_file;
  // The key whose default value is the scheme's open command ("\"{program}\" \"%1\""),
  // the scheme, and the handler file's name.
  std::string scheme_command_key;
  std::string scheme;
  std::string scheme_file;
  // Put after the program in both Exec lines: how the desktop should start it.
  std::vector<std::string> arguments;
  FileServices* files = &default_file_services();
};

class XdgRegistry final : public Registry {
 public:
  XdgRegistry(Registry& rest, XdgRegistryOptions options);

  Status create_key(std::string_view key) override;
  Result<bool> key_exists(std::string_view key) override;
  Status set_string(std::string_view key, std::string_view name, std::string_view data) override;
  Result<std::string> get_string(std::string_view key, std::string_view name) override;
  Status delete_value(std::string_view key, std::string_view name) override;
  Status delete_key(std::string_view key) override;

  std::filesystem::path autostart_path() const;
  std::filesystem::path scheme_handler_path() const;
  std::filesystem::path mimeapps_path() const;

 private:
  enum class Mapped { none, autostart, scheme_handler };
  Mapped mapped(std::string_view key, std::string_view name) const;
  Status write_autostart(std::string_view data);
  Status write_scheme_handler(std::string_view data);
  Result<std::string> read_program(const std::filesystem::path& path, std::string_view step);
  Status remove(const std::filesystem::path& path, std::string_view step);

  Registry& rest_;
  XdgRegistryOptions options_;
  std::mutex mutex_;
};

}  // namespace tovik::platform::xdg
