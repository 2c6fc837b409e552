// Export and image read.
#include "commands/file_commands.hpp"

#include <fmt/format.h>

#include <atomic>

#include "support/base64.hpp"

namespace tovik::commands {

namespace {

constexpr std::string_view kStartupFolder = "\\start menu\\programs\\startup";
// Tries before giving up on finding a free temporary name.
constexpr int kTempNameTries = 16;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::atomic<std::uint64_t> g_export_counter{0};

}  // namespace

std::string normalize_export_folder(std::string_view folder) {
  std::string out;
  out.reserve(folder.size());
  for (char c : folder) out += c == '/' ? '\\' : ascii_lower(c);
  if (out.starts_with("\\\\?\\")) out.erase(0, 4);
  return out;
}

Status check_export_folder(std::string_view normalized, platform::OsServices& os) {
  if (normalized.find(kStartupFolder) != std::string_view::npos) return fail("export path not allowed");
  for (std::string_view name : kProtectedFolderVariables) {
    auto value = os.environment(name);
    if (!value) continue;
    const std::string root = normalize_export_folder(*value);
    if (root.empty()) continue;
    if (normalized == root || (normalized.starts_with(root) && normalized.size() > root.size() &&
                               normalized[root.size()] == '\\')) {
      return fail("export path not allowed");
    }
  }
  return {};
}

Status write_binary_file(platform::FileServices& files, platform::OsServices& os, std::string_view path_text,
                         std::string_view data_base64, std::uint64_t max_bytes) {
  const std::filesystem::path path(path_text);
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  // A name that only begins with a dot has no extension.
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : lower_ascii(name.substr(dot + 1));
  if (ext != "gif" && ext != "mp4") return fail("unsupported export type");
  if (path.empty() || path == path.root_path()) return fail("invalid export path");

  auto folder = files.canonical(path.parent_path());
  if (!folder) return fail(fmt::format("invalid export dir: {}", folder.error().text()));
  if (auto allowed = check_export_folder(normalize_export_folder(folder->string()), os); !allowed) return allowed;

  auto data = support::base64_decode(data_base64);
  if (!data) return fail(fmt::format("bad base64: {}", data.error()));
  if (data->size() > max_bytes) return fail("export too large");

  // Everything is written into the folder as resolved above, so a link swapped
  // in after the check cannot lead the file elsewhere. Each export has its own
  // temporary file, created new: two exports to one target never mix their
  // bytes, and nothing already lying at the name (a link planted there) is
  // ever written through.
  const std::string stem = name.substr(0, dot);
  const std::filesystem::path target = *folder / name;
  std::filesystem::path temp;
  std::unique_ptr<platform::WritableFile> file;
  for (int attempt = 0;; ++attempt) {
    temp = *folder / fmt::format("{}.{}.{}-{}.part", stem, ext, files.process_id(), g_export_counter++);
    auto created = files.create_new_for_writing(temp);
    if (created) {
      file = std::move(*created);
      break;
    }
    if (created.error().kind != platform::IoErrorKind::already_exists || attempt + 1 >= kTempNameTries) {
      return fail(fmt::format("write tmp: {}", created.error().text()));
    }
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
  auto written = platform::write_all(*file, bytes);
  auto closed = file->close();
  if (!written || !closed) {
    // Its name is this export's alone: nobody could pick the rest up later.
    (void)files.remove_file(temp);
    return fail(fmt::format("write tmp: {}", (!written ? written.error() : closed.error()).text()));
  }
  if (auto moved = files.rename(temp, target); !moved) {
    (void)files.remove_file(temp);
    return fail(fmt::format("write {}: {}", path_text, moved.error().text()));
  }
  return {};
}

std::string_view sniff_image_mime(std::string_view b) {
  if (b.size() >= 4 && b.substr(0, 4) == "\x89PNG") return "image/png";
  if (b.size() >= 3 && b.substr(0, 3) == "\xFF\xD8\xFF") return "image/jpeg";
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "image/webp";
  if (b.size() >= 4 && b.substr(0, 4) == "GIF8") return "image/gif";
  return {};
}

Result<std::string> read_file_data_url(platform::FileServices& files, std::string_view path) {
  // The size is known before anything is read: a huge file is refused, not loaded.
  auto read = files.read_file_bounded(std::filesystem::path(path), kMaxImageReadBytes);
  if (!read) return fail(fmt::format("read {}: {}", path, read.error().text()));
  if (read->too_large) return fail(fmt::format("image too large (>{} bytes)", kMaxImageReadBytes));
  const std::string_view mime = sniff_image_mime(read->content);
  if (mime.empty()) return fail("not a supported image (png/jpg/webp/gif)");
  return fmt::format("data:{};base64,{}", mime, support::base64_encode(read->content));
}

}  // namespace tovik::commands
