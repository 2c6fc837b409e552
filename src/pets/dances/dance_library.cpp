// Listing, reading and resolving dance clips in the two dance folders.
#include "pets/dances/dance_library.hpp"

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "pets/dances/dance_file_name.hpp"
#include "support/base64.hpp"
#include "support/text.hpp"

namespace tovik::pets {

namespace json = support::json;

namespace {

// Finds the dancing pet's clips in the download and builtin folders and hands them out as a
// listing, a data URL or a path. The operations that take a pet id and a file name check both
// before a path is built, so a refused name never reaches the file services. Listing merges the
// two folders in memory, clips and speech lines separately, while reading and resolving share one
// lookup. Nothing is kept between calls here, so clips added by a sync show up at the next call.
constexpr std::string_view kDanceFolder = "dance";
// The EBML header every WebM file starts with.
constexpr std::array<unsigned char, 4> kWebmMagic = {0x1A, 0x45, 0xDF, 0xA3};

// A failed metadata call counts as no file, so find_clip moves on to the next folder instead of
// reporting an error.
bool is_regular_file(const std::filesystem::path& path, platform::FileServices& files) {
  auto info = files.metadata(path);
  return info && info->is_regular();
}

// The download folder's copy first; the second candidate is looked at only
// when the first is not a file.
std::optional<std::filesystem::path> find_clip(const std::filesystem::path& base_dir,
                                               const std::filesystem::path& assets_dir,
                                               std::string_view file, platform::FileServices& files) {
  // The pet id is the constant because both callers have already refused any other pet.
  for (auto folder : {dance_download_folder(base_dir, kDancePetId), dance_builtin_folder(assets_dir, kDancePetId)}) {
    std::filesystem::path candidate = folder / file;
    if (is_regular_file(candidate, files)) return candidate;
  }
  return std::nullopt;
}

bool starts_with_webm_magic(std::string_view bytes) {
  // Short content is refused first, since std::equal reads four bytes from the second range
  // without checking its end.
  if (bytes.size() < kWebmMagic.size()) return false;
  // The cast matters where char is signed: the byte 0xA3 would read as -93 and never equal 163.
  return std::equal(kWebmMagic.begin(), kWebmMagic.end(), bytes.begin(),
                    [](unsigned char want, char got) { return want == static_cast<unsigned char>(got); });
}

}  // namespace

std::filesystem::path dance_download_folder(const std::filesystem::path& base_dir, std::string_view pet) {
  return base_dir / kDanceFolder / pet;
}

std::filesystem::path dance_builtin_folder(const std::filesystem::path& assets_dir, std::string_view pet) {
  return assets_dir / kDanceFolder / pet;
}

void scan_dance_folder(const std::filesystem::path& folder, std::string_view source,
                       std::vector<DanceEntry>& out, platform::FileServices& files) {
  auto names = files.list_directory(folder);
  if (!names) return;
  for (const std::string& raw : *names) {
    // The rule is applied to the converted text, the same text that goes into the entry, so the
    // 128-byte limit counts the converted bytes.
    std::string name = support::utf8_lossy(raw);
    // This also drops lines.json and half-finished downloads: "a.webm.tmp" does not end in
    // ".webm".
    if (!is_usable_dance_file_name(name)) continue;
    out.push_back(DanceEntry{.file = std::move(name), .durationMs = std::nullopt,
                             .source = std::string(source), .lines = {}});
  }
}

void remove_reserved_dance_file(const std::filesystem::path& folder, platform::FileServices& files) {
  (void)files.remove_file(folder / kReservedDanceFile);
}

std::vector<DanceEntry> list_dances(const std::filesystem::path& base_dir,
                                    const std::filesystem::path& assets_dir, std::string_view pet,
                                    platform::FileServices& files) {
  // The exact comparison also guards the paths below, where the pet id becomes a folder name
  // without a further check.
  if (pet != kDancePetId) return {};
  const std::filesystem::path download = dance_download_folder(base_dir, pet);
  const std::filesystem::path builtin = dance_builtin_folder(assets_dir, pet);
  // Only the download folder is cleaned; in the builtin folder the scan merely skips the reserved
  // clip.
  remove_reserved_dance_file(download, files);

  std::vector<DanceEntry> entries;
  scan_dance_folder(download, kDanceSourceDownload, entries, files);
  std::set<std::string, std::less<>> downloaded;
  // Filled before builtin entries join, so it holds downloaded names only.
  for (const DanceEntry& entry : entries) downloaded.insert(entry.file);

  std::vector<DanceEntry> shipped;
  scan_dance_folder(builtin, kDanceSourceBuiltin, shipped, files);
  for (DanceEntry& entry : shipped) {
    // With a.webm and b.webm downloaded and b.webm and c.webm shipped, only c.webm is added here.
    // The comparison is case-sensitive, so "B.webm" counts as another clip.
    if (!downloaded.contains(entry.file)) entries.push_back(std::move(entry));
  }

  // The shipped lines are the starting point and downloaded ones replace them clip by clip. This
  // does not depend on which copy of the clip is listed, so a shipped clip can carry downloaded
  // lines.
  DanceLinesMap lines = read_dance_lines_file(builtin, files);
  // The temporary map lives until the loop ends and is not const, so its vectors can be moved out.
  for (auto& [name, clip_lines] : read_dance_lines_file(download, files)) {
    // An empty list from the service must not hide the lines the program ships.
    if (!clip_lines.empty()) lines[name] = std::move(clip_lines);
  }
  // Lines for a clip that is in neither folder are dropped, because only listed entries look
  // theirs up.
  for (DanceEntry& entry : entries) {
    if (auto it = lines.find(entry.file); it != lines.end()) entry.lines = it->second;
  }

  // The entries are still grouped by source at this point. Byte order puts "B.webm" before
  // "a.webm".
  std::sort(entries.begin(), entries.end(),
            [](const DanceEntry& a, const DanceEntry& b) { return a.file < b.file; });
  return entries;
}

Result<std::string> read_dance_data_url(const std::filesystem::path& base_dir,
                                        const std::filesystem::path& assets_dir, std::string_view pet,
                                        std::string_view file, platform::FileServices& files) {
  if (pet != kDancePetId) return fail(fmt::format("not a dance pet: {}", pet));
  if (!is_usable_dance_file_name(file)) return fail(fmt::format("invalid dance file: {}", file));
  const auto path = find_clip(base_dir, assets_dir, file, files);
  if (!path) return fail(fmt::format("dance not found: {}", file));

  // Built once because both size checks report it; a clip of exactly 31457280 bytes is still
  // accepted.
  const std::string too_large = fmt::format("dance too large (>{} bytes)", kMaxDanceDataUrlBytes);
  // Runs on the UI thread: a huge file is refused before it is read into memory.
  // The read itself is bounded too: the clip may grow between the size check
  // and the read (the dance synchronisation replaces clips meanwhile).
  if (auto info = files.metadata(*path); info && info->size > kMaxDanceDataUrlBytes) return fail(too_large);
  auto read = files.read_file_bounded(*path, kMaxDanceDataUrlBytes);
  if (!read) return fail(fmt::format("read {}: {}", path->string(), read.error().text()));
  if (read->too_large) return fail(too_large);
  // The name shows the type only by its ending, so the content is checked before it is labelled
  // video/webm. An empty file is refused here too.
  if (!starts_with_webm_magic(read->content)) return fail("not a webm");
  // Base64 turns 3 bytes into 4 characters, so a clip at the limit gives 41943040 characters after
  // the prefix.
  return "data:video/webm;base64," + support::base64_encode(read->content);
}

std::optional<std::filesystem::path> resolve_dance_file(const std::filesystem::path& base_dir,
                                                        const std::filesystem::path& assets_dir,
                                                        std::string_view pet, std::string_view file,
                                                        platform::FileServices& files) {
  // A refused pet or name looks the same to the caller as a missing file.
  if (pet != kDancePetId || !is_usable_dance_file_name(file)) return std::nullopt;
  return find_clip(base_dir, assets_dir, file, files);
}

json::OrderedValue dance_entry_to_json(const DanceEntry& entry) {
  json::OrderedValue out = json::OrderedValue::object();
  out["file"] = entry.file;
  // An unknown duration is written as null, not left out, so the key is present in every entry.
  out["durationMs"] = entry.durationMs ? json::OrderedValue(*entry.durationMs) : json::OrderedValue(nullptr);
  out["source"] = entry.source;
  out["lines"] = dance_lines_to_json(entry.lines);
  return out;
}

json::OrderedValue dance_entries_to_json(const std::vector<DanceEntry>& entries) {
  json::OrderedValue out = json::OrderedValue::array();
  for (const DanceEntry& entry : entries) out.push_back(dance_entry_to_json(entry));
  return out;
}

}  // namespace tovik::pets
