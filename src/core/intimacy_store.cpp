// Loading and saving the intimacy scores.
#include "core/intimacy_store.hpp"

#include "core/data_files.hpp"
#include "core/intimacy_file.hpp"
#include "core/settings_store.hpp"
#include "support/text.hpp"

namespace tovik::core {

std::filesystem::path intimacy_file_path(const std::filesystem::path& base_dir) {
  return base_dir / "data" / "intimacy.toml";
}

// An empty text is a valid TOML document, so parsing alone would accept it; the white space test
// turns it down.
CopyCheck intimacy_copy_check() {
  return [](std::string_view text) {
    // A copy without a single record is a write that never got its first
    // byte down; going back to it would reset every score.
    return support::has_non_white_space(text) && parse_intimacy_toml(text).has_value();
  };
}

IntimacyStore load_intimacy(const std::filesystem::path& base_dir, IntimacyServices services) {
  // Filled in here because save_intimacy later hands this function on without testing it.
  if (!services.diagnostic) services.diagnostic = write_diagnostic_line;
  std::filesystem::path path = intimacy_file_path(base_dir);
  IntimacyMap scores;
  bool unreadable = false;
  auto read = read_data_file(path, *services.files, intimacy_copy_check());
  if (!read.text) {
    // A missing file is a normal first start and leaves nothing to keep aside; any other read
    // error means there may be scores on the disk.
    unreadable = read.text.error().kind != platform::IoErrorKind::not_found;
  } else if (auto map = parse_intimacy_toml(*read.text); !map || read.restored_unchecked_copy) {
    // Also reached when the text parsed but came from a copy restored without passing the check:
    // its scores are not taken over, and the first save keeps the file aside.
    unreadable = true;
  } else {
    scores = std::move(*map);
    // Leftover copies go only once the main file has been parsed; on the other paths they stay.
    remove_stale_temp_copies(path, *services.files);
  }
  return IntimacyStore(std::move(path), std::move(scores), std::move(services), unreadable);
}

Status save_intimacy(IntimacyStore& store) {
  std::lock_guard order(store.saveLock);
  // The map's lock is a temporary that ends with this statement, so records can change during the
  // slow file work below.
  IntimacyMap copy = *store.intimacy.lock_ignoring_poison();

  std::filesystem::path folder = store.path.parent_path();
  // A bare file name has an empty parent path; "." names the same folder in a form that can be
  // created.
  if (folder.empty()) folder = ".";
  if (auto made = store.services.files->create_directories(folder); !made) {
    return fail(made.error().text());
  }
  // Must come before the write, which replaces the file. If it cannot be kept aside, the save
  // stops and the flag stays set, so the next save tries again.
  if (store.preserve_unreadable_file) {
    if (auto kept = keep_unreadable_file_aside(store.path, "intimacy file", *store.services.files,
                                               *store.services.clock, store.services.diagnostic);
        !kept) {
      return kept;
    }
    store.preserve_unreadable_file = false;
  }
  auto text = intimacy_to_toml(copy);
  if (!text) return fail(std::move(text.error()));
  if (auto written = core::write_through_temp_file(store.path, *text, *store.services.files); !written) {
    return fail(written.error().text());
  }
  return {};
}

// The inner block releases the map before save_intimacy locks it again; holding it would deadlock
// and break the lock order. When the save fails, the record is still gone from memory.
Status remove_intimacy(IntimacyStore& store, std::string_view pet_id) {
  {
    auto scores = store.intimacy.lock_ignoring_poison();
    if (auto it = scores->find(std::string(pet_id)); it != scores->end()) scores->erase(it);
  }
  return save_intimacy(store);
}

}  // namespace tovik::core
