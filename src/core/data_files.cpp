// Writing data files through temporary copies and restoring them from leftovers.
#include "core/data_files.hpp"

#include <atomic>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "support/text.hpp"

namespace tovik::core {

namespace {

using platform::IoError;
using platform::IoErrorKind;

// One counter for every file of the process: two writers of the same file (or of
// different files) never share a temporary name, and the process id keeps the
// names of several instances in one data folder apart.
std::atomic<std::uint64_t> temp_counter{0};

platform::IoResult<std::string> read_text(const std::filesystem::path& path,
                                          platform::FileServices& files) {
  auto bytes = files.read_file(path);
  if (!bytes) return bytes;
  if (!support::is_valid_utf8(*bytes)) {
    return platform::io_fail(
        IoError::custom(IoErrorKind::invalid_data, "stream did not contain valid UTF-8"));
  }
  return bytes;
}

bool is_regular_file(const std::filesystem::path& path, platform::FileServices& files) {
  auto meta = files.metadata(path);
  return meta && meta->is_regular();
}

}  // namespace

platform::IoStatus write_through_temp_file(const std::filesystem::path& path,
                                           std::string_view bytes,
                                           platform::FileServices& files) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  if (auto made = files.create_directories(folder); !made) return made;

  const std::uint64_t n = temp_counter.fetch_add(1, std::memory_order_relaxed);
  std::filesystem::path temp = path;
  temp.replace_extension(fmt::format("tmp-{}-{}", files.process_id(), n));

  auto file = files.create_for_writing(temp);
  if (!file) return platform::io_fail(file.error());
  if (auto written = platform::write_all(**file, bytes); !written) {
    (void)(*file)->close();
    return written;
  }
  if (auto flushed = (*file)->flush_to_disk(); !flushed) {
    (void)(*file)->close();
    return flushed;
  }
  // The content is on the disk once the flush succeeded; what close reports after
  // that changes nothing about the file.
  (void)(*file)->close();

  if (auto renamed = files.rename(temp, path); !renamed) {
    (void)files.remove_file(temp);
    return renamed;
  }
  return {};
}

std::optional<std::filesystem::path> find_temp_copy(const std::filesystem::path& path,
                                                    platform::FileServices& files) {
  if (!path.has_filename()) return std::nullopt;
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  const std::string stem = path.stem().native();
  if (stem.empty() || !support::is_valid_utf8(stem)) return std::nullopt;

  std::vector<std::filesystem::path> candidates;
  std::filesystem::path plain = path;
  plain.replace_extension("tmp");
  if (is_regular_file(plain, files)) candidates.push_back(plain);

  const std::string prefix = stem + ".tmp";
  if (auto names = files.list_directory(folder)) {
    for (const std::string& name : *names) {
      if (name.size() <= prefix.size() || !name.starts_with(prefix) ||
          !support::is_valid_utf8(name)) {
        continue;
      }
      std::filesystem::path candidate = folder / name;
      if (is_regular_file(candidate, files)) candidates.push_back(std::move(candidate));
    }
  }

  std::optional<std::filesystem::path> best;
  std::chrono::system_clock::time_point best_time;
  for (auto& candidate : candidates) {
    auto meta = files.metadata(candidate);
    if (!meta) continue;
    if (!best || meta->modified >= best_time) {
      best = std::move(candidate);
      best_time = meta->modified;
    }
  }
  return best;
}

void restore_from_temp_copy(const std::filesystem::path& path, platform::FileServices& files) {
  if (files.metadata(path)) return;
  auto copy = find_temp_copy(path, files);
  if (!copy) return;
  (void)files.rename(*copy, path);
}

platform::IoResult<std::string> read_with_temp_fallback(const std::filesystem::path& path,
                                                        platform::FileServices& files) {
  auto text = read_text(path, files);
  if (text || text.error().kind != IoErrorKind::not_found) return text;

  auto copy = find_temp_copy(path, files);
  if (!copy) return text;
  if (files.rename(*copy, path)) return read_text(path, files);
  // The copy could not take the target's place; its content is still the newest
  // we have, so it is read where it lies.
  return read_text(*copy, files);
}

}  // namespace tovik::core
