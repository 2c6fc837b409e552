// The package import. No lock covers the pets folder: readers are safe because
// a pet appears in one rename, and concurrent imports because each builds in
// a folder of its own.
#include "pets/packages/package_import.hpp"

#include <fmt/format.h>

#include "core/settings_changes.hpp"
#include "core/settings_json.hpp"
#include "pets/packages/atlas_image.hpp"
#include "pets/packages/import_folders.hpp"
#include "pets/catalogue/json_file.hpp"
#include "pets/packages/package_reader.hpp"
#include "pets/packages/pet_avatar.hpp"
#include "pets/catalogue/pet_catalogue.hpp"
#include "pets/catalogue/pet_id.hpp"
#include "pets/catalogue/pet_manifest.hpp"
#include "support/siphash.hpp"

namespace tovik::pets {

namespace json = support::json;
namespace fs = std::filesystem;

namespace {

// The value other covers plain files and also paths whose metadata could not be read, so none is
// the one value that means a name is free.
enum class PathKind { none, folder, other };

PathKind path_kind(platform::FileServices& files, const fs::path& path) {
  auto meta = files.metadata(path);
  // Only a not-found error counts as free. Denied access or a failing disk gives other, so a
  // search for an unused name does not settle on a path whose state is unknown.
  if (!meta) return meta.error().kind == platform::IoErrorKind::not_found ? PathKind::none : PathKind::other;
  return meta->is_directory() ? PathKind::folder : PathKind::other;
}

// Returns the first failure of create, write, flush or close. The close is reported too, since a
// late write error can surface there. A partly written file stays behind, and the callers remove
// it or its folder.
platform::IoStatus write_whole_file(platform::FileServices& files, const fs::path& path, std::string_view bytes) {
  auto file = files.create_for_writing(path);
  if (!file) return platform::io_fail(file.error());
  if (auto ok = platform::write_all(**file, bytes); !ok) return ok;
  if (auto ok = (*file)->flush_to_disk(); !ok) return ok;
  return (*file)->close();
}

// Picks the folder name before anything is built. A free id is kept, an equal sheet means the same
// pet (replaced or refused by `overwrite`), and a different sheet under the same id gets a suffix:
// with "cat" and "cat-2" present the answer is "cat-3".
Result<std::string> final_pet_id(platform::FileServices& files, const fs::path& pets_dir, const std::string& id,
                                 const std::string& sheet, bool overwrite) {
  if (path_kind(files, pets_dir / id) != PathKind::folder) return id;
  auto existing = files.read_file(pets_dir / id / std::string(kSpritesheetEntry));
  // Sheets are compared byte for byte and manifests not at all, so a package that differs only in
  // pet.json is still a duplicate. An existing sheet that cannot be read counts as different,
  // which leads to a suffix and leaves that folder alone.
  if (existing && *existing == sheet) {
    if (overwrite) return id;
    return fail(std::string(kDuplicatePet));
  }
  for (unsigned n = kFirstSuffix; n <= kLastSuffix; ++n) {
    std::string candidate = fmt::format("{}-{}", id, n);
    // The suffix lengthens the id, so a candidate can fail the id rule although `id` passed. The
    // search then ends with the error below without trying higher numbers.
    if (!is_valid_pet_id(candidate)) break;
    // Stricter than the folder test above: a plain file or an unreadable path also rules a
    // candidate out.
    if (path_kind(files, pets_dir / candidate) == PathKind::none) return candidate;
  }
  return fail(fmt::format("package: no free -N suffix for {} (2–{})", id, kLastSuffix));
}

// Gathers names from three sources: the built-in table, the manifests in the pets folder and the
// names kept in the settings. Chinese and English names share one set, so a name in one language
// also blocks it in the other.
std::set<std::string> taken_display_names(core::AppState& state, platform::FileServices& files,
                                          const fs::path& pets_dir, const std::string& final_id) {
  std::set<std::string> taken;
  for (const BuiltinPet& pet : kBuiltinPetTable) {
    taken.emplace(pet.nameZh);
    taken.emplace(pet.nameEn);
  }
  if (auto names = files.list_directory(pets_dir)) {
    for (const std::string& name : *names) {
      // The pet's own folder is skipped, or a replacement would collide with the copy it replaces
      // and be renamed on every import.
      if (name == final_id || path_kind(files, pets_dir / name) != PathKind::folder) continue;
      // A folder without a readable manifest adds no names and does not stop the import.
      auto manifest = read_json_file(pets_dir / name / "pet.json", files);
      if (!manifest) continue;
      DisplayNames names_of = manifest_display_names(*manifest, name);
      taken.insert(std::move(names_of.nameZh));
      taken.insert(std::move(names_of.nameEn));
    }
  }
  const core::PetSettings settings = core::snapshot_settings(state.settings);
  for (const auto& [id, name] : settings.petNames) taken.insert(name);
  return taken;
}

Status make_names_distinct(json::Value& manifest, const std::string& final_id, const std::set<std::string>& taken) {
  const DisplayNames names = manifest_display_names(manifest, final_id);
  // One taken name is enough to go on. A name that is still free comes back unchanged from
  // unique_display_name, so with "Cat" taken only as the English name, that becomes "Cat-2" and
  // the Chinese one stays.
  if (!taken.contains(names.nameZh) && !taken.contains(names.nameEn)) return {};
  if (names.nameZh == names.nameEn) {
    auto unique = unique_display_name(names.nameZh, taken);
    if (!unique) return fail(std::move(unique.error()));
    manifest["name"] = *unique;
    manifest["nameEn"] = *unique;
    return {};
  }
  // Each name finds its own suffix, so the two numbers may differ. Both are settled before the
  // manifest is touched, so a failure leaves it as it was.
  auto zh = unique_display_name(names.nameZh, taken);
  if (!zh) return fail(std::move(zh.error()));
  auto en = unique_display_name(names.nameEn, taken);
  if (!en) return fail(std::move(en.error()));
  manifest["name"] = *zh;
  manifest["nameEn"] = *en;
  return {};
}

std::uint64_t frame_size(const json::Value& manifest, std::string_view key) {
  // The reader has checked both sizes.
  return manifest.at("frame").at(std::string(key)).get<std::uint64_t>();
}

// Never fails the import: a pet without avatar.png shows its first frame.
void write_avatar(platform::FileServices& files, const fs::path& staging, const PetPackage& package,
                  const DiagnosticSink& diagnostic) {
  // The reader sets no upper bound on frame sizes, so the value is clamped before it is narrowed:
  // a plain cast would turn 4294967296 into 0.
  const auto cell_side = [&](std::string_view key) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(frame_size(package.manifest, key), UINT32_MAX));
  };
  // The first cell is all the avatar needs; a larger cell comes back scaled down.
  auto sheet = decode_atlas_corner(package.spritesheet, {cell_side("width"), cell_side("height")}, diagnostic);
  if (!sheet) return;
  auto png = avatar_png_from_sheet(*sheet, sheet->width, sheet->height);
  if (!png) return;
  const fs::path avatar = staging / "avatar.png";
  // A failed write may leave a truncated picture. It is removed so that the pet falls back to its
  // first frame and no broken file moves into place.
  if (!write_whole_file(files, avatar, *png)) (void)files.remove_file(avatar);
}

// Replaces an existing target in two renames, first target to backup, then staging to target. For
// the moment between them no pet exists under the id. On failure the staging folder is left for
// the caller to discard.
Status move_into_place(platform::FileServices& files, platform::Clock& clock, const fs::path& pets_dir,
                       const fs::path& staging, const fs::path& target) {
  if (path_kind(files, target) == PathKind::none) {
    if (auto moved = files.rename(staging, target); !moved) {
      return fail(fmt::format("move into pets dir: {}", moved.error().text()));
    }
    return {};
  }
  // The backup sits in the pets folder itself, so setting the old pet aside is a rename within one
  // folder and copies nothing.
  const fs::path backup =
      pets_dir / unique_import_folder_name(kBackupPrefix, files.process_id(), clock.unix_time_ms());
  if (auto aside = files.rename(target, backup); !aside) {
    return fail(fmt::format("backup existing pet: {}", aside.error().text()));
  }
  // If the new pet cannot move in, the old one is renamed back as a best effort, and the error
  // reported is that of the failed move. The backup is deleted only after the new pet is in place.
  if (auto moved = files.rename(staging, target); !moved) {
    (void)files.rename(backup, target);
    return fail(fmt::format("move into pets dir: {}", moved.error().text()));
  }
  (void)files.remove_all(backup);
  return {};
}

}  // namespace

fs::path imported_pets_dir(const fs::path& base_dir) { return base_dir / "data" / "pets"; }

std::string sanitize_pet_id(std::string_view id) {
  if (is_valid_pet_id(id)) return std::string(id);
  return "pet-" + support::text_fingerprint_hex(id);
}

Result<std::string> unique_display_name(const std::string& name, const std::set<std::string>& taken) {
  if (!taken.contains(name)) return name;
  // Tries 98 numbers, 2 to 99. With "Mochi" and "Mochi-2" taken the result is "Mochi-3". The
  // result is not added to `taken`.
  for (unsigned n = kFirstSuffix; n <= kLastSuffix; ++n) {
    std::string candidate = fmt::format("{}-{}", name, n);
    if (!taken.contains(candidate)) return candidate;
  }
  return fail(fmt::format("package: no free -N suffix for display name {} (2–{})", name, kLastSuffix));
}

Result<ImportResult> import_pet_package(core::AppState& state, core::EventEmitter& events, std::string_view path,
                                        bool overwrite) {
  platform::FileServices& files = *state.settings.services.files;
  platform::Clock& clock = *state.settings.services.clock;
  const DiagnosticSink diagnostic =
      state.settings.services.diagnostic ? state.settings.services.diagnostic : core::write_diagnostic_line;

  auto package = read_pet_package(path, files);
  if (!package) return fail(std::move(package.error()));

  // Reading the id as a string without a test relies on validate_pet_manifest, which has refused a
  // missing or non-string id.
  std::string id = sanitize_pet_id(package->manifest.at("id").get_ref<const std::string&>());
  if (is_builtin_pet_id(id)) id = "imported-" + id;

  const fs::path pets_dir = imported_pets_dir(state.baseDir);
  if (auto made = files.create_directories(pets_dir); !made) {
    return fail(fmt::format("create pets dir: {}", made.error().text()));
  }

  auto final_id = final_pet_id(files, pets_dir, id, package->spritesheet, overwrite);
  if (!final_id) return fail(std::move(final_id.error()));

  // The final id has to be known first, because it decides which folder is left out of the taken
  // names.
  const auto taken = taken_display_names(state, files, pets_dir, *final_id);
  if (auto distinct = make_names_distinct(package->manifest, *final_id, taken); !distinct) {
    return fail(std::move(distinct.error()));
  }
  package->manifest["id"] = *final_id;

  remove_stale_import_folders(pets_dir, files, clock);
  // Staging inside the pets folder lets the finished pet be moved by a rename within one folder.
  // Old leftovers are cleared before this folder exists.
  const fs::path staging =
      pets_dir / unique_import_folder_name(kStagingPrefix, files.process_id(), clock.unix_time_ms());
  if (auto made = files.create_directories(staging); !made) {
    return fail(fmt::format("create tmp dir: {}", made.error().text()));
  }
  // Each failure between here and the finished move has to call this. After a successful move
  // there is nothing left under the staging name.
  auto discard_staging = [&] { (void)files.remove_all(staging); };
  // Written only now because the manifest has just received its final id and distinct names.
  if (auto written = write_whole_file(files, staging / "pet.json", manifest_text(package->manifest)); !written) {
    discard_staging();
    return fail(fmt::format("write pet.json: {}", written.error().text()));
  }
  if (auto written = write_whole_file(files, staging / std::string(kSpritesheetEntry), package->spritesheet);
      !written) {
    discard_staging();
    return fail(fmt::format("write spritesheet.webp: {}", written.error().text()));
  }
  // Has to come before the move, so that the pet appears together with its avatar.
  write_avatar(files, staging, *package, diagnostic);

  if (auto moved = move_into_place(files, clock, pets_dir, staging, pets_dir / *final_id); !moved) {
    discard_staging();
    return fail(std::move(moved.error()));
  }

  const DisplayNames names = manifest_display_names(package->manifest, *final_id);
  // Runs after the move, so the settings never name a pet whose folder is not yet there. An error
  // here is returned with the new pet already in place.
  auto settings = core::update_settings(state.settings, core::pet_import_change(*final_id));
  if (!settings) return fail(std::move(settings.error()));
  (void)events.emit(core::kSettingsChangedEvent, core::settings_to_frontend_json(*settings));
  return ImportResult{*final_id, names.nameZh, names.nameEn};
}

json::OrderedValue import_result_to_json(const ImportResult& result) {
  json::OrderedValue out = json::OrderedValue::object();
  out["petId"] = result.petId;
  out["nameZh"] = result.nameZh;
  out["nameEn"] = result.nameEn;
  return out;
}

}  // namespace tovik::pets
