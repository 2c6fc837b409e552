// The two registrations as desktop entries.
#include "platform/xdg/xdg_registry.hpp"

#include <fmt/format.h>

#include "support/text.hpp"

namespace tovik::platform::xdg {

namespace {

// Routes each registry call by key and name: mapped recognizes the two values that stand for
// files, and the rest goes to the registry underneath. Written data is taken apart into a program
// path, from which a desktop entry is made; reading takes the program out of the entry and puts
// the registry form together again. The mutex is held around the file work in the private helpers,
// which lock it themselves, so they must not call one another while holding it. A missing file is
// reported with the wording for a missing value.
constexpr const char* kNotFound = "The system cannot find the file specified. (os error 2)";
// The leading blank belongs to the tail, so removing the tail leaves exactly the quoted program.
constexpr std::string_view kOpenArgument = " \"%1\"";

// Key paths compare as the registry does: without regard to ASCII case, empty parts dropped.
std::string normal_key(std::string_view path) {
  std::string out;
  while (!path.empty()) {
    const auto at = path.find('\\');
    const std::string_view part = path.substr(0, at);
    // A leading, doubled or trailing backslash makes an empty part: "\Software\\App\" becomes
    // "software\app".
    if (!part.empty()) {
      if (!out.empty()) out += '\\';
      out += support::ascii_lowercase(part);
    }
    if (at == std::string_view::npos) break;
    path.remove_prefix(at + 1);
  }
  return out;
}

// The program out of "\"{program}\"" followed by `tail`; the quotes hold the whole path, quotes and all.
std::optional<std::string> quoted_program(std::string_view data, std::string_view tail) {
  // With an empty tail this check passes for any data, and only the quotes are tested.
  if (!data.ends_with(tail)) return std::nullopt;
  data.remove_suffix(tail.size());
  // Three characters are two quotes and at least one between them. This refuses "" and also a lone
  // quote, which would count as both start and end.
  if (data.size() < 3 || !data.starts_with('"') || !data.ends_with('"')) return std::nullopt;
  return std::string(data.substr(1, data.size() - 2));
}

// Within `key` or below it.
bool within(const std::string& path, const std::string& key) {
  // The separator check keeps siblings apart: "a\bc" is not within "a\b", but "a\b\c" is. Both
  // arguments must already be in the form normal_key gives.
  return path == key || (path.size() > key.size() && path.starts_with(key) && path[key.size()] == '\\');
}

}  // namespace

// The registry underneath is held by reference and must outlive this object.
XdgRegistry::XdgRegistry(Registry& rest, XdgRegistryOptions options) : rest_(rest), options_(std::move(options)) {}

std::filesystem::path XdgRegistry::autostart_path() const {
  return options_.folders.config_home / "autostart" / options_.autostart_file;
}
std::filesystem::path XdgRegistry::scheme_handler_path() const {
  return options_.folders.data_home / "applications" / options_.scheme_file;
}
std::filesystem::path XdgRegistry::mimeapps_path() const { return options_.folders.config_home / "mimeapps.list"; }

// Both sides are normalized on each call, so the options may spell their keys in any case. The
// scheme handler matches only the empty name, the key's default value.
XdgRegistry::Mapped XdgRegistry::mapped(std::string_view key, std::string_view name) const {
  const std::string path = normal_key(key);
  const std::string lower_name = support::ascii_lowercase(name);
  if (path == normal_key(options_.autostart_key) && lower_name == support::ascii_lowercase(options_.autostart_value)) {
    return Mapped::autostart;
  }
  if (path == normal_key(options_.scheme_command_key) && lower_name.empty()) return Mapped::scheme_handler;
  return Mapped::none;
}

// Creating a mapped key makes no file; that waits until its value is set.
Status XdgRegistry::create_key(std::string_view key) { return rest_.create_key(key); }
Result<bool> XdgRegistry::key_exists(std::string_view key) { return rest_.key_exists(key); }

// A mapped value goes to its file alone and is not copied into the registry underneath.
Status XdgRegistry::set_string(std::string_view key, std::string_view name, std::string_view data) {
  switch (mapped(key, name)) {
    case Mapped::autostart: return write_autostart(data);
    case Mapped::scheme_handler: return write_scheme_handler(data);
    case Mapped::none: break;
  }
  return rest_.set_string(key, name, data);
}

Status XdgRegistry::write_autostart(std::string_view data) {
  const auto path = autostart_path();
  // The data must be the quoted program and nothing more, since the arguments come from the
  // options.
  auto program = quoted_program(data, "");
  if (!program) return fail(fmt::format("write {}: not a quoted program path", path.string()));
  DesktopEntry entry{.name = options_.app_name, .exec = {*program}};
  // These arguments do not show up when the value is read back, because read_program returns only
  // the first one.
  entry.exec.insert(entry.exec.end(), options_.arguments.begin(), options_.arguments.end());
  std::lock_guard hold(mutex_);
  if (auto written = replace_file_whole(*options_.files, path, desktop_entry_text(entry)); !written) {
    return fail(fmt::format("write {}: {}", path.string(), written.error().text()));
  }
  return {};
}

// The handler entry first, then the default: a default naming a missing entry would send links nowhere.
Status XdgRegistry::write_scheme_handler(std::string_view data) {
  const auto path = scheme_handler_path();
  // The "%1" is required here but not written: "%u" takes its place in the entry.
  auto program = quoted_program(data, kOpenArgument);
  if (!program) return fail(fmt::format("write {}: not a quoted program path with \"%1\"", path.string()));
  const std::string mime_type = "x-scheme-handler/" + options_.scheme;
  DesktopEntry entry{.name = options_.app_name, .exec = {*program}, .field = "%u", .mime_types = {mime_type},
                     .no_display = true};
  // The arguments still land before "%u", because desktop_entry_text puts the field code last
  // whatever the order here.
  entry.exec.insert(entry.exec.end(), options_.arguments.begin(), options_.arguments.end());
  // One lock spans both files, so two calls on this object cannot both read the old list and lose
  // one of the changes.
  std::lock_guard hold(mutex_);
  FileServices& files = *options_.files;
  if (auto written = replace_file_whole(files, path, desktop_entry_text(entry)); !written) {
    return fail(fmt::format("write {}: {}", path.string(), written.error().text()));
  }
  const auto list = mimeapps_path();
  auto old = files.read_file(list);
  // A missing list counts as empty. Any other read error has to stop here, or the user's other
  // defaults would be replaced by a list holding only ours. The handler entry is already written
  // by then.
  if (!old && old.error().kind != IoErrorKind::not_found) {
    return fail(fmt::format("read {}: {}", list.string(), old.error().text()));
  }
  const std::string text = with_default_application(old ? *old : std::string(), mime_type, options_.scheme_file);
  // Registering again with the same default leaves the list untouched.
  if (old && *old == text) return {};
  if (auto written = replace_file_whole(files, list, text); !written) {
    return fail(fmt::format("write {}: {}", list.string(), written.error().text()));
  }
  return {};
}

// The step names the registry operation and is used only when the file is missing; other failures
// name the path instead.
Result<std::string> XdgRegistry::read_program(const std::filesystem::path& path, std::string_view step) {
  std::lock_guard hold(mutex_);
  auto text = options_.files->read_file(path);
  if (!text) {
    if (text.error().kind == IoErrorKind::not_found) return fail(fmt::format("{}: {}", step, kNotFound));
    return fail(fmt::format("read {}: {}", path.string(), text.error().text()));
  }
  auto program = desktop_entry_program(*text);
  if (!program) return fail(fmt::format("read {}: {}", path.string(), program.error()));
  return *program;
}

// Puts back the quotes and tail that set_string demands, so what is read can be written again:
// /opt/app comes back as "/opt/app", with "%1" after it for the scheme handler.
Result<std::string> XdgRegistry::get_string(std::string_view key, std::string_view name) {
  switch (mapped(key, name)) {
    case Mapped::autostart: {
      auto program = read_program(autostart_path(), "read registry value");
      if (!program) return fail(program.error());
      return fmt::format("\"{}\"", *program);
    }
    case Mapped::scheme_handler: {
      auto program = read_program(scheme_handler_path(), "read registry value");
      if (!program) return fail(program.error());
      return fmt::format("\"{}\"{}", *program, kOpenArgument);
    }
    case Mapped::none: break;
  }
  return rest_.get_string(key, name);
}

// Deletes just the given entry file. Unlike delete_key, delete_value passes a missing file on as
// an error.
Status XdgRegistry::remove(const std::filesystem::path& path, std::string_view step) {
  std::lock_guard hold(mutex_);
  auto removed = options_.files->remove_file(path);
  if (!removed) {
    if (removed.error().kind == IoErrorKind::not_found) return fail(fmt::format("{}: {}", step, kNotFound));
    return fail(fmt::format("remove {}: {}", path.string(), removed.error().text()));
  }
  return {};
}

Status XdgRegistry::delete_value(std::string_view key, std::string_view name) {
  switch (mapped(key, name)) {
    case Mapped::autostart: return remove(autostart_path(), "delete registry value");
    case Mapped::scheme_handler: return remove(scheme_handler_path(), "delete registry value");
    case Mapped::none: break;
  }
  return rest_.delete_value(key, name);
}

// The files go with the keys that hold their values; ones already gone are no error.
Status XdgRegistry::delete_key(std::string_view key) {
  // The files are handled even when this fails, and its result is what the caller gets.
  auto deleted = rest_.delete_key(key);
  const std::string path = normal_key(key);
  // The deleted key is the outer one here: deleting "software\app" also removes the file of a
  // value kept under "software\app\run", while deleting a key below that leaves it.
  if (within(normal_key(options_.autostart_key), path)) (void)remove(autostart_path(), "delete registry key");
  if (within(normal_key(options_.scheme_command_key), path)) (void)remove(scheme_handler_path(), "delete registry key");
  return deleted;
}

}  // namespace tovik::platform::xdg
