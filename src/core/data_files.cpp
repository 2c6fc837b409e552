// Writing data files through temporary copies and restoring them from leftovers.
#include "core/data_files.hpp"

#include <algorithm>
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

platform::IoResult<std::string> read_text(const std::filesystem::path& path, platform::FileServices& files,
                                          std::uint64_t max_bytes = kMaxDataFileBytes) {
  auto read = files.read_file_bounded(path, max_bytes);
  if (!read) return platform::io_fail(read.error());
  if (read->too_large) {
    return platform::io_fail(IoError::custom(
        IoErrorKind::invalid_data, fmt::format("file is larger than the limit of {} bytes", max_bytes)));
  }
  if (!support::is_valid_utf8(read->content)) {
    return platform::io_fail(
        IoError::custom(IoErrorKind::invalid_data, "stream did not contain valid UTF-8"));
  }
  return std::move(read->content);
}

bool is_regular_file(const std::filesystem::path& path, platform::FileServices& files) {
  auto meta = files.metadata(path);
  return meta && meta->is_regular();
}

struct Candidate {
  std::filesystem::path path;
  std::chrono::system_clock::time_point modified;
};

// Newest first; among equal times the one listed later comes first.
std::vector<Candidate> temp_candidates(const std::filesystem::path& path, platform::FileServices& files) {
  if (!path.has_filename()) return {};
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  const std::string stem = path.stem().native();
  if (stem.empty() || !support::is_valid_utf8(stem)) return {};

  std::vector<std::filesystem::path> names;
  std::filesystem::path plain = path;
  plain.replace_extension("tmp");
  if (is_regular_file(plain, files)) names.push_back(plain);

  const std::string prefix = stem + ".tmp";
  if (auto listed = files.list_directory(folder)) {
    for (const std::string& name : *listed) {
      if (name.size() <= prefix.size() || !name.starts_with(prefix) || !support::is_valid_utf8(name)) continue;
      std::filesystem::path candidate = folder / name;
      if (is_regular_file(candidate, files)) names.push_back(std::move(candidate));
    }
  }

  std::vector<Candidate> candidates;
  for (auto& name : names) {
    auto meta = files.metadata(name);
    if (meta) candidates.push_back({std::move(name), meta->modified});
  }
  std::reverse(candidates.begin(), candidates.end());
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
  return candidates;
}

// The newest leftover whose text passes the check, with that text.
std::optional<std::filesystem::path> first_complete_copy(const std::vector<Candidate>& candidates,
                                                         platform::FileServices& files, const CopyCheck& complete) {
  for (const Candidate& candidate : candidates) {
    auto text = read_text(candidate.path, files);
    if (text && (!complete || complete(*text))) return candidate.path;
  }
  return std::nullopt;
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
  remove_stale_temp_copies(path, files);
  return {};
}

std::optional<std::filesystem::path> find_temp_copy(const std::filesystem::path& path,
                                                    platform::FileServices& files) {
  auto candidates = temp_candidates(path, files);
  if (candidates.empty()) return std::nullopt;
  return std::move(candidates.front().path);
}

void remove_stale_temp_copies(const std::filesystem::path& path, platform::FileServices& files) {
  auto target = files.metadata(path);
  if (!target || !target->is_regular()) return;
  for (const Candidate& candidate : temp_candidates(path, files)) {
    if (candidate.modified + kStaleTempCopyAge < target->modified) (void)files.remove_file(candidate.path);
  }
}

void restore_from_temp_copy(const std::filesystem::path& path, platform::FileServices& files,
                            const CopyCheck& complete) {
  if (files.metadata(path)) return;
  auto copy = first_complete_copy(temp_candidates(path, files), files, complete);
  if (!copy) return;
  (void)files.rename(*copy, path);
}

DataFileText read_data_file(const std::filesystem::path& path, platform::FileServices& files,
                            const CopyCheck& complete, std::uint64_t max_bytes) {
  auto text = read_text(path, files, max_bytes);
  if (text || text.error().kind != IoErrorKind::not_found) return {std::move(text)};

  const auto candidates = temp_candidates(path, files);
  if (candidates.empty()) return {std::move(text)};
  DataFileText out;
  auto copy = first_complete_copy(candidates, files, complete);
  if (!copy) {
    // Nothing whole to go back to: the newest leftover is what the user would
    // lose, so it takes the file's place and is kept aside like any file that
    // cannot be read, instead of being taken as an empty document.
    copy = candidates.front().path;
    out.restored_unchecked_copy = true;
  }
  if (files.rename(*copy, path)) {
    out.text = read_text(path, files, max_bytes);
  } else {
    // The copy could not take the target's place; its content is still the
    // newest we have, so it is read where it lies.
    out.text = read_text(*copy, files, max_bytes);
  }
  return out;
}

platform::IoResult<std::string> read_with_temp_fallback(const std::filesystem::path& path,
                                                        platform::FileServices& files, const CopyCheck& complete) {
  return read_data_file(path, files, complete).text;
}

Status keep_unreadable_file_aside(const std::filesystem::path& path, std::string_view what,
                                  platform::FileServices& files, platform::Clock& clock,
                                  const DiagnosticLine& diagnostic) {
  std::filesystem::path aside = path;
  aside += fmt::format(".unreadable-{}", clock.unix_time_ms());
  // A second name leaves the file where it is: should the save fail, the file
  // the program could not read is still the one at the path, not a leftover
  // of the failed write.
  if (auto linked = files.hard_link(path, aside); !linked) {
    if (linked.error().kind == IoErrorKind::not_found) return {};
    // A file system without links gets a copy.
    auto bytes = files.read_file(path);
    if (!bytes) {
      if (bytes.error().kind == IoErrorKind::not_found) return {};
      return fail(bytes.error().text());
    }
    if (auto copied = write_through_temp_file(aside, *bytes, files); !copied) return fail(copied.error().text());
  }
  if (diagnostic) diagnostic(fmt::format("[tovik] {} could not be read; kept it as {}", what, aside.string()));
  return {};
}

}  // namespace tovik::core
