/*
 * Names the working folders of a package import and later clears up those left behind. The sweep
 * reads the creation time back out of a folder's name, falls back on the modification time, and
 * compares it with the clock. Staging folders are judged by age alone, while a backup is first
 * matched to its pet through its pet.json, because it may have to be renamed back instead of
 * removed. The only shared state is an atomic counter that keeps names apart within the process.
 */
#include "pets/packages/import_folders.hpp"

#include <atomic>
#include <charconv>
#include <vector>

#include <fmt/format.h>

#include "pets/catalogue/json_file.hpp"
#include "pets/catalogue/pet_id.hpp"

namespace tovik::pets {

namespace {

std::atomic<std::uint64_t> folder_counter{0};

// The whole text must be digits: "12a" stops early, a sign or a space is refused, and a number
// beyond 64 bits reports an error.
std::optional<std::uint64_t> parse_decimal(std::string_view text) {
  std::uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string_view> strip_prefix(std::string_view name) {
  for (std::string_view prefix : {kStagingPrefix, kBackupPrefix}) {
    if (name.starts_with(prefix)) return name.substr(prefix.size());
  }
  return std::nullopt;
}

}  // namespace

std::string unique_import_folder_name(std::string_view prefix, std::uint32_t pid, std::uint64_t unix_ms) {
  // fetch_add returns the old value, so the first name of a run carries 1, as in
  // ".tmp-import-4120-1-1700000000000".
  return fmt::format("{}{}-{}-{}", prefix, pid, folder_counter.fetch_add(1) + 1, unix_ms);
}

std::optional<std::uint64_t> import_folder_time(std::string_view name) {
  auto rest = strip_prefix(name);
  if (!rest) return std::nullopt;
  const std::size_t first = rest->find('-');
  // In "4120-1-1700000000000" the dashes are at 4 and 6. Without a first dash the search is
  // skipped, since npos + 1 would wrap to 0 and start over.
  const std::size_t second = first == std::string_view::npos ? first : rest->find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  if (!parse_decimal(rest->substr(0, first)) || !parse_decimal(rest->substr(first + 1, second - first - 1))) {
    return std::nullopt;
  }
  return parse_decimal(rest->substr(second + 1));
}

void remove_stale_import_folders(const std::filesystem::path& pets_dir, platform::FileServices& files,
                                 platform::Clock& clock) {
  auto names = files.list_directory(pets_dir);
  if (!names) return;
  const std::uint64_t now_ms = clock.unix_time_ms();
  // The age must be exceeded, not just reached. Comparing the times first keeps the unsigned
  // subtraction from wrapping.
  auto older_than = [&](std::uint64_t made_ms, auto age) {
    const auto age_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(age).count());
    // A time ahead of the clock is someone else's live import, never old.
    return made_ms <= now_ms && now_ms - made_ms > age_ms;
  };
  for (const std::string& name : *names) {
    if (!strip_prefix(name)) continue;
    const std::filesystem::path path = pets_dir / name;
    auto meta = files.metadata(path);
    if (!meta || !meta->is_directory()) continue;
    std::uint64_t made_ms = 0;
    if (auto stamped = import_folder_time(name)) {
      made_ms = *stamped;
    } else {
      const auto since_epoch = meta->modified.time_since_epoch();
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
      // A negative time would convert to a huge number that looks like the future, so it becomes 0
      // and counts as very old.
      made_ms = ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
    }
    if (!name.starts_with(kBackupPrefix)) {
      // A staging folder is never the only copy of anything: its package is.
      if (older_than(made_ms, kStaleImportFolderAge)) (void)files.remove_all(path);
      continue;
    }
    // A backup holds an earlier import of a pet while the new one moves in; an
    // import cut short between its two renames leaves it the only copy.
    auto manifest = read_json_file(path / "pet.json", files);
    if (!manifest || !manifest->is_object() || !manifest->contains("id") || !(*manifest)["id"].is_string()) continue;
    const std::string id = (*manifest)["id"].get<std::string>();
    // The id comes from a file and is about to become part of a path that is renamed to or
    // checked, so it must pass the id rule first.
    if (!is_valid_pet_id(id)) continue;
    const std::filesystem::path pet = pets_dir / id;
    // Only a definite "not found" counts as a missing pet. Any other metadata error fails both
    // branches and leaves the backup alone.
    if (auto live = files.metadata(pet); !live && live.error().kind == platform::IoErrorKind::not_found) {
      if (older_than(made_ms, kUnfinishedImportAge)) (void)files.rename(path, pet);
    } else if (live && live->is_directory() && older_than(made_ms, kStaleImportFolderAge)) {
      (void)files.remove_all(path);
    }
  }
}

}  // namespace tovik::pets
