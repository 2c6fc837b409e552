/*
 * Keeps PNGs in a list ordered by last use, under one mutex: a hit moves to the front, and an
 * overfull store drops the back entry.
 */
#include "http_api/avatar_cache.hpp"

namespace tovik::http_api {

std::optional<std::string> AvatarCache::find(const SheetKey& key) {
  std::lock_guard hold(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->key == key) {
      entries_.splice(entries_.begin(), entries_, it);
      return entries_.front().png;
    }
  }
  return std::nullopt;
}

void AvatarCache::store(const SheetKey& key, std::string png) {
  std::lock_guard hold(mutex_);
  // Compares the path alone, so an entry with an outdated size or time goes too.
  entries_.remove_if([&](const Entry& entry) { return entry.key.path == key.path; });
  entries_.push_front({key, std::move(png)});
  if (entries_.size() > kMaxEntries) entries_.pop_back();
}

}  // namespace tovik::http_api
