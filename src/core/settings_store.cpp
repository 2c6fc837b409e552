// The settings store: loading, saving and the locked update.
#include "core/settings_store.hpp"

#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include "core/data_files.hpp"
#include "core/settings_toml.hpp"
#include "support/text.hpp"

namespace tovik::core {

void write_diagnostic_line(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

namespace {

SettingsServices completed(SettingsServices services) {
  if (!services.diagnostic) services.diagnostic = write_diagnostic_line;
  return services;
}

// Before the first save would replace a file the program could not read, the
// user's file is kept beside it under a name of its own, so nothing they wrote
// is lost.
Status keep_unreadable_file(SettingsStore& store, SettingsStore::SaveState& save_state) {
  if (!save_state.preserve_unreadable_file) return {};
  if (auto kept = keep_unreadable_file_aside(store.path, "settings file", *store.services.files,
                                             *store.services.clock, store.services.diagnostic);
      !kept) {
    return kept;
  }
  save_state.preserve_unreadable_file = false;
  return {};
}

Result<PetSettings> update_locked(SettingsStore& store, const SettingsChange& change) {
  auto save_state = store.saveLock.lock_ignoring_poison();
  PetSettings next = [&] {
    auto current = store.settings.lock_ignoring_poison();
    return clone_settings(*current);
  }();
  change(next);
  sanitize_settings(next);
  if (auto aside = keep_unreadable_file(store, *save_state); !aside) return fail(std::move(aside.error()));
  if (auto saved = save_settings(store.path, next, store.services); !saved) return fail(std::move(saved.error()));
  {
    auto current = store.settings.lock_ignoring_poison();
    *current = clone_settings(next);
  }
  return next;
}

}  // namespace

CopyCheck settings_copy_check(platform::DataProtector& protection) {
  return [&protection](std::string_view text) {
    // Every document the program writes holds its keys; a copy without any
    // is a write that never got its first byte down.
    return support::has_non_white_space(text) && deserialize_settings_toml(text, protection).has_value();
  };
}

SettingsStore::SettingsStore(std::filesystem::path file, PetSettings current, SettingsServices services_in,
                             bool preserve_unreadable_file)
    : path(std::move(file)),
      settings(std::move(current)),
      saveLock(SaveState{.preserve_unreadable_file = preserve_unreadable_file}),
      services(completed(std::move(services_in))) {}

SettingsStore::SettingsStore(SettingsStore&& other) noexcept
    : path(other.path),
      settings(std::move(*other.settings.lock_ignoring_poison())),
      saveLock(*other.saveLock.lock_ignoring_poison()),
      services(other.services) {}

std::filesystem::path settings_file_path(const std::filesystem::path& base_dir) {
  return base_dir / "data" / "settings.toml";
}

SettingsStore load_settings(const std::filesystem::path& base_dir, SettingsServices services) {
  const auto path = settings_file_path(base_dir);
  PetSettings settings = default_settings();
  bool unreadable = false;
  auto read = read_data_file(path, *services.files, settings_copy_check(*services.protection));
  if (!read.text) {
    unreadable = read.text.error().kind != platform::IoErrorKind::not_found;
  } else if (auto parsed = deserialize_settings_toml(*read.text, *services.protection);
             !parsed || read.restored_unchecked_copy) {
    unreadable = true;
  } else {
    settings = std::move(*parsed);
    sanitize_settings(settings);
    remove_stale_temp_copies(path, *services.files);
  }
  return SettingsStore(path, std::move(settings), std::move(services), unreadable);
}

Status save_settings(const std::filesystem::path& path, const PetSettings& settings,
                     const SettingsServices& services) {
  if (path.has_parent_path()) {
    if (auto made = services.files->create_directories(path.parent_path()); !made) {
      return fail(made.error().text());
    }
  }
  auto text = serialize_settings_toml(settings, *services.protection);
  if (!text) return fail(std::move(text.error()));
  if (auto written = write_through_temp_file(path, *text, *services.files); !written) {
    return fail(written.error().text());
  }
  return {};
}

PetSettings snapshot_settings(SettingsStore& store) {
  auto current = store.settings.lock_ignoring_poison();
  return clone_settings(*current);
}

Result<PetSettings> update_settings(SettingsStore& store, const SettingsChange& change) {
  // A change or a save that throws leaves both locks marked as failed (the
  // next update and every reader take them over) and ends only this update.
  try {
    return update_locked(store, change);
  } catch (const std::exception& error) {
    return fail(fmt::format("update settings: {}", error.what()));
  }
}

}  // namespace tovik::core
