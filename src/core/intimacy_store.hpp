// The per-pet intimacy scores held in memory, and their file
// <base>/data/intimacy.toml. One store per process, kept in AppState.
//
// Locks: `intimacy` guards the map and is held only while a record is looked
// up and changed or while a save copies the map; no file work happens under
// it. `saveLock` orders the saves: it is held from a save's copy of the map
// through the rename, so saves run one after the other, each writing a copy at
// least as new as the one before it, and an older, slower save can never land
// over a newer one.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/clock.hpp"
#include "platform/file_services.hpp"
#include "support/poisonable_mutex.hpp"
#include "support/result.hpp"

namespace tovik::core {

struct PetIntimacy {
  double score = 0.0;                       // 0 ... 500
  std::map<std::string, double> dayCounts;  // per interaction kind, on lastDay
  std::string lastDay;                      // "%Y-%m-%d"; empty before any day was counted

  bool operator==(const PetIntimacy&) const = default;
};

// Pet ids are kept as the pages send them; they are not tested here.
using IntimacyMap = std::unordered_map<std::string, PetIntimacy>;

// What the store needs of the machine; both must outlive the store.
struct IntimacyServices {
  platform::FileServices* files = &platform::default_file_services();
  platform::Clock* clock = &platform::default_clock();
  // One start-up diagnostic line ("[tovik] …", no line end); the error stream when unset.
  std::function<void(std::string_view)> diagnostic;
};

struct IntimacyStore {
  IntimacyStore(std::filesystem::path file, IntimacyMap scores, IntimacyServices io = {},
                bool preserve_unreadable = false)
      : path(std::move(file)),
        intimacy(std::move(scores)),
        preserve_unreadable_file(preserve_unreadable),
        services(std::move(io)) {}
  // Only while the store is being built, before anything else can see it.
  IntimacyStore(IntimacyStore&& other) noexcept
      : path(std::move(other.path)),
        intimacy(std::move(*other.intimacy.lock_ignoring_poison())),
        preserve_unreadable_file(other.preserve_unreadable_file),
        services(std::move(other.services)) {}
  IntimacyStore(const IntimacyStore&) = delete;
  IntimacyStore& operator=(const IntimacyStore&) = delete;
  IntimacyStore& operator=(IntimacyStore&&) = delete;

  const std::filesystem::path path;  // <base>/data/intimacy.toml
  PoisonableMutex<IntimacyMap> intimacy;
  std::mutex saveLock;  // taken before `intimacy`, never the other way round
  // Under saveLock: the file was there at start but could not be read, and is
  // kept aside before the first save replaces it.
  bool preserve_unreadable_file = false;
  const IntimacyServices services;
};

// Whether a leftover temporary copy of intimacy.toml holds a whole document.
std::function<bool(std::string_view text)> intimacy_copy_check();

// <base>/data/intimacy.toml
std::filesystem::path intimacy_file_path(const std::filesystem::path& base_dir);

// Reads intimacy.toml (restoring it from a leftover temporary copy when it is
// missing). A missing, unreadable or damaged file gives an empty map; nothing is
// written, and a damaged one is kept aside by the first save. Never fails.
IntimacyStore load_intimacy(const std::filesystem::path& base_dir, IntimacyServices services = {});

// Writes the whole map through a temporary copy, after creating the folder.
// The error is the failed step's own text, without a prefix.
Status save_intimacy(IntimacyStore& store);

// Drops the pet's record (if any) and saves, also when there was none.
Status remove_intimacy(IntimacyStore& store, std::string_view pet_id);

}  // namespace tovik::core
