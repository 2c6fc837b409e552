// Desktop entries and mimeapps.list.
#include "platform/xdg/desktop_entry.hpp"

#include <fmt/format.h>

namespace tovik::platform::xdg {

namespace {

// Builds and reads the texts of desktop entries and mimeapps.list; the one thing asked of the
// system is the environment, in xdg_folders, and reading or writing the files is left to the
// caller. An Exec line passes through two layers on the way out: exec_argument quotes each
// argument, then escape_value encodes the joined line as a key-file string. desktop_entry_program
// undoes them in the opposite order, so a program path written by desktop_entry_text comes back
// unchanged. A change to one layer needs the matching change on the other side.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#`()";
constexpr std::string_view kQuotedEscapes = "\"`$\\";
constexpr std::string_view kEntryGroup = "[Desktop Entry]";
constexpr std::string_view kDefaultsGroup = "[Default Applications]";

// Unset, empty and relative values all come out as nothing, so callers have a single case for
// falling back.
std::optional<std::filesystem::path> absolute_variable(OsServices& os, std::string_view name) {
  auto value = os.environment(name);
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

// The key-file form of a string value.
std::string escape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Backslashes left by exec_argument are doubled here: a quoted "\$" stands in the file as
    // "\\$".
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else if (c == ' ' && i == 0) out += "\\s";
    else out += c;
  }
  return out;
}

std::string unescape_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A lone backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        // Not a string escape: left for the quoting rule of Exec.
        out += '\\';
        // Both characters survive, so a hand-written \" still reaches the quote loop of
        // desktop_entry_program as an escaped quote.
        out += value[i];
    }
  }
  return out;
}

// The views point into the caller's text and live no longer than it. A final newline adds no empty
// line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

Result<XdgFolders> xdg_folders(OsServices& os) {
  auto config = absolute_variable(os, "XDG_CONFIG_HOME");
  auto data = absolute_variable(os, "XDG_DATA_HOME");
  // HOME matters only when one of the two is missing; with both set, it may be unset.
  if (!config || !data) {
    auto home = absolute_variable(os, "HOME");
    if (!home) return fail("find the desktop's folders: HOME is not set to an absolute path");
    if (!config) config = *home / ".config";
    if (!data) data = *home / ".local" / "share";
  }
  return XdgFolders{.config_home = std::move(*config), .data_home = std::move(*data)};
}

std::string exec_argument(std::string_view argument) {
  // An empty argument must become "" in quotes, or it would vanish between the blanks.
  const bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (const char c : argument) {
    // The loop adds the character itself afterwards, so this is only the extra one: 50% becomes
    // 50%%.
    if (c == '%') out += '%';
    else if (quote && kQuotedEscapes.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  if (quote) out += '"';
  return out;
}

std::string desktop_entry_text(const DesktopEntry& entry) {
  std::string exec;
  for (const auto& argument : entry.exec) {
    if (!exec.empty()) exec += ' ';
    exec += exec_argument(argument);
  }
  // The field code bypasses exec_argument, which would double its percent sign and turn "%u" into
  // the literal text "%%u".
  if (entry.field) exec += " " + *entry.field;
  std::string text = fmt::format("{}\nType=Application\nName={}\nExec={}\n", kEntryGroup, escape_value(entry.name),
                                 escape_value(exec));
  if (!entry.mime_types.empty()) {
    text += "MimeType=";
    for (const auto& type : entry.mime_types) text += escape_value(type) + ";";
    text += "\n";
  }
  if (entry.no_display) text += "NoDisplay=true\n";
  return text;
}

Result<std::string> desktop_entry_program(std::string_view file_text) {
  bool in_entry = false;
  for (std::string_view line : split_lines(file_text)) {
    if (line.starts_with('[')) {
      // The whole line must match, and any other group header ends the entry, so an Exec line in
      // an action's group is not taken.
      in_entry = line == kEntryGroup;
      continue;
    }
    if (!in_entry || !line.starts_with("Exec")) continue;
    std::string_view rest = line.substr(4);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    // Longer keys that merely begin with Exec end up here and are skipped.
    if (!rest.starts_with('=')) continue;
    rest.remove_prefix(1);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    // Key-file escapes go first, since the quoting below was applied before them.
    const std::string exec = unescape_value(rest);
    std::string program;
    std::size_t i = 0;
    if (exec.starts_with('"')) {
      for (i = 1; i < exec.size() && exec[i] != '"'; ++i) {
        // Steps over the backslash so that the escaped character is added and an escaped quote
        // does not end the loop.
        if (exec[i] == '\\' && i + 1 < exec.size() && kQuotedEscapes.find(exec[i + 1]) != std::string::npos) ++i;
        program += exec[i];
      }
      if (i == exec.size()) return fail("read the desktop entry: its Exec line has an unclosed quote");
    } else {
      program = exec.substr(0, exec.find(' '));
    }
    std::string unpercent;
    // Each "%%" becomes one "%", and a single "%" stays.
    for (std::size_t j = 0; j < program.size(); ++j) {
      unpercent += program[j];
      if (program[j] == '%' && j + 1 < program.size() && program[j + 1] == '%') ++j;
    }
    // Catches a quoted empty program as well as a blank line.
    if (unpercent.empty()) return fail("read the desktop entry: its Exec line is empty");
    return unpercent;
  }
  return fail("read the desktop entry: it has no Exec line");
}

std::string with_default_application(std::string_view mimeapps, std::string_view mime_type,
                                     std::string_view desktop_file) {
  // The "=" is part of the prefix, so a type that is only the beginning of a longer one does not
  // match it.
  const std::string prefix = std::string(mime_type) + "=";
  const std::string ours = prefix + std::string(desktop_file);
  std::vector<std::string> out;
  bool in_defaults = false;
  bool added = false;
  for (std::string_view line : split_lines(mimeapps)) {
    if (line.starts_with('[')) {
      in_defaults = line == kDefaultsGroup;
      if (in_defaults && !added) {
        // Ours goes first in the group, where a reader that takes the first match finds it.
        out.emplace_back(line);
        out.emplace_back(ours);
        added = true;
        continue;
      }
    } else if (in_defaults && line.starts_with(prefix)) {
      continue;  // the earlier default of this type, replaced by ours
    }
    // Lines of other groups and other types pass through in order. A second defaults group keeps
    // its header but loses its line for this type.
    out.emplace_back(line);
  }
  if (!added) {
    // One blank line sets the new group apart, unless the text is empty or already ends with one.
    if (!out.empty() && !out.back().empty()) out.emplace_back();
    out.emplace_back(kDefaultsGroup);
    out.emplace_back(ours);
  }
  std::string text;
  // Each line gets a newline, even a last one that had none. Applying the function again to its
  // own result gives the same text.
  for (const auto& line : out) text += line + "\n";
  return text;
}

}  // namespace tovik::platform::xdg
