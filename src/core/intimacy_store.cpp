// Loading and saving the intimacy scores.
#include "core/intimacy_store.hpp"

#include "core/data_files.hpp"
#include "core/intimacy_file.hpp"

namespace tovik::core {

std::filesystem::path intimacy_file_path(const std::filesystem::path& base_dir) {
  return base_dir / "data" / "intimacy.toml";
}

IntimacyStore load_intimacy(const std::filesystem::path& base_dir, IntimacyServices services) {
  std::filesystem::path path = intimacy_file_path(base_dir);
  IntimacyMap scores;
  if (auto text = core::read_with_temp_fallback(path, *services.files)) {
    if (auto map = parse_intimacy_toml(*text)) scores = std::move(*map);
  }
  return IntimacyStore(std::move(path), std::move(scores), services);
}

Status save_intimacy(IntimacyStore& store) {
  std::lock_guard order(store.saveLock);
  IntimacyMap copy = *store.intimacy.lock_ignoring_poison();

  std::filesystem::path folder = store.path.parent_path();
  if (folder.empty()) folder = ".";
  if (auto made = store.services.files->create_directories(folder); !made) {
    return fail(made.error().text());
  }
  auto text = intimacy_to_toml(copy);
  if (!text) return fail(std::move(text.error()));
  if (auto written = core::write_through_temp_file(store.path, *text, *store.services.files); !written) {
    return fail(written.error().text());
  }
  return {};
}

Status remove_intimacy(IntimacyStore& store, std::string_view pet_id) {
  {
    auto scores = store.intimacy.lock_ignoring_poison();
    if (auto it = scores->find(std::string(pet_id)); it != scores->end()) scores->erase(it);
  }
  return save_intimacy(store);
}

}  // namespace tovik::core
