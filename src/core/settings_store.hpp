// The one current settings record of the process and its file. Settings change
// only through update_settings: copy, change, sanitise, save, and only a saved
// record is put in place. Readers take copies and never wait for the disk.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/data_protector.hpp"
#include "core/data_files.hpp"
#include "core/settings_model.hpp"
#include "platform/clock.hpp"
#include "platform/file_services.hpp"
#include "support/poisonable_mutex.hpp"
#include "support/result.hpp"

namespace tovik::core {

// What the store needs of the machine; every member must outlive the store.
struct SettingsServices {
  platform::FileServices* files = &platform::default_file_services();
  platform::DataProtector* protection = nullptr;
  platform::Clock* clock = &platform::default_clock();
  // One start-up diagnostic line ("[tovik] …", no line end); the error stream by default.
  std::function<void(std::string_view)> diagnostic;
};

// Writes a diagnostic line to the error stream.
void write_diagnostic_line(std::string_view line);

class SettingsStore {
 public:
  // What the save lock guards besides the order of updates.
  struct SaveState {
    // Set when the file was there at start but could not be read or parsed:
    // it is kept aside before the first save replaces it.
    bool preserve_unreadable_file = false;
  };

  SettingsStore(std::filesystem::path file, PetSettings current, SettingsServices services,
                bool preserve_unreadable_file = false);
  // Only while the store is being built, before anything else can see it.
  SettingsStore(SettingsStore&& other) noexcept;
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;
  SettingsStore& operator=(SettingsStore&&) = delete;

  const std::filesystem::path path;  // <base>/data/settings.toml
  PoisonableMutex<PetSettings> settings;
  // Held for a whole update, always taken before the settings mutex.
  PoisonableMutex<SaveState> saveLock;
  const SettingsServices services;
};

// <base>/data/settings.toml
std::filesystem::path settings_file_path(const std::filesystem::path& base_dir);

// Reads the settings file once; a missing, unreadable or unparsable file gives
// the defaults. Never fails and writes nothing.
SettingsStore load_settings(const std::filesystem::path& base_dir, SettingsServices services);

// Creates the folder, writes the document through a temporary copy. The error
// is the failed step's own text. The caller has sanitised the settings.
Status save_settings(const std::filesystem::path& path, const PetSettings& settings,
                     const SettingsServices& services);

// Whether a leftover temporary copy of settings.toml holds a whole settings
// document; `protection` must outlive the check.
CopyCheck settings_copy_check(platform::DataProtector& protection);

// A deep copy of the current settings.
PetSettings snapshot_settings(SettingsStore& store);

using SettingsChange = std::function<void(PetSettings&)>;

// The one locked way of changing the settings; returns the new settings as saved.
Result<PetSettings> update_settings(SettingsStore& store, const SettingsChange& change);

}  // namespace tovik::core
