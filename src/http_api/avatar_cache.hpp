// The avatars the local API derives from sprite sheets, kept per sheet: the
// pages ask for a pet's avatar again and again, and each derivation decodes
// part of a sheet. A sheet counts as the same while its path, size and
// modification time are, so a replaced sheet gets a new avatar.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>

namespace tovik::http_api {

struct SheetKey {
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point modified;

  bool operator==(const SheetKey&) const = default;
};

class AvatarCache {
 public:
  // A few dozen pets at most; an avatar is some kilobytes.
  static constexpr std::size_t kMaxEntries = 64;

  std::optional<std::string> find(const SheetKey& key);
  // Replaces what the cache held for the same path; the least recently used
  // avatar goes when the cache is full.
  void store(const SheetKey& key, std::string png);

 private:
  struct Entry {
    SheetKey key;
    std::string png;
  };
  std::mutex mutex_;
  std::list<Entry> entries_;  // most recently used first
};

}  // namespace tovik::http_api
