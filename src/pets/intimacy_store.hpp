// The per-pet intimacy scores held in memory, and the file they live in.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "support/poisonable_mutex.hpp"

namespace tovik::pets {

struct PetIntimacy {
  double score = 0.0;                       // 0 ... 500
  std::map<std::string, double> dayCounts;  // per interaction kind, on lastDay
  std::string lastDay;                      // "%Y-%m-%d"; empty before any day was counted

  bool operator==(const PetIntimacy&) const = default;
};

using IntimacyMap = std::unordered_map<std::string, PetIntimacy>;

struct IntimacyStore {
  IntimacyStore(std::filesystem::path file, IntimacyMap scores)
      : path(std::move(file)), intimacy(std::move(scores)) {}
  // Only while the store is being built, before anything else can see it.
  IntimacyStore(IntimacyStore&& other) noexcept
      : path(std::move(other.path)), intimacy(std::move(*other.intimacy.lock_ignoring_poison())) {}

  const std::filesystem::path path;  // <base>/data/intimacy.toml
  PoisonableMutex<IntimacyMap> intimacy;
};

}  // namespace tovik::pets
