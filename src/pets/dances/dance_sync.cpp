// The dance library synchronisation.
#include "pets/dances/dance_sync.hpp"

#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "support/url/url_policy.hpp"
#include "build_settings.hpp"
#include "pets/packages/package_download.hpp"
#include "pets/dances/dance_file_name.hpp"
#include "pets/dances/dance_library.hpp"
#include "pets/dances/dance_lines.hpp"
#include "pets/dances/library_manifest.hpp"
#include "support/http_client.hpp"
#include "support/sha256.hpp"
#include "support/text.hpp"

namespace tovik::pets {

namespace json = support::json;

namespace {

// Far above any real document; only keeps a misbehaving server from filling memory.
constexpr std::uint64_t kMaxLibraryDocumentBytes = 16 * 1024 * 1024;
// Synchronises pet by pet: fetch and parse the library document, walk its items, download what is
// missing or differs, then write lines.json. Each pet's run holds one process-wide lock from the
// fetch to the last rename, and the loop over several pets takes it anew for each. New files are
// written under a temporary name beside their target and renamed over it. The first error ends the
// run of that pet; the loop records it and goes on with the next.
constexpr std::string_view kTempSuffix = ".tmp";

// Two runs at once would download into the same temporary names and could
// rename each other's half-written clips into place.
std::mutex& sync_mutex() {
  // A function-local static is initialised once even when several threads make the first call
  // together.
  static std::mutex mutex;
  return mutex;
}

bool is_server_error_worth_retrying(std::uint16_t status) {
  // 501 and 503 say the service as a whole will not do it; the other host would not either.
  return status == 500 || status == 502 || status == 504;
}

Result<std::string> fetch_library_document(std::string_view pet, const DanceSyncOptions& options) {
  auto client = support::HttpClient::create({.redirect_policy = &support::url::check_redirect_target});
  if (!client) return fail(fmt::format("network: {}", client.error()));
  // This is the result when service_bases is empty and the loop never runs.
  std::string last_failure = "network: no service host";
  // Failed requests and the retryable statuses move on to the next host; if none answers well, the
  // last host's failure is reported.
  for (const std::string& base : options.service_bases) {
    auto url = support::Url::parse(fmt::format("{}{}?pet={}", base, kDanceLibraryPath, pet));
    if (!url) {
      last_failure = fmt::format("network: {}", url.error());
      continue;
    }
    support::HttpRequest request;
    request.url = std::move(*url);
    request.total_timeout = options.request_timeout;
    request.max_body_bytes = kMaxLibraryDocumentBytes;
    auto reply = client->send(request);
    if (!reply) {
      last_failure = fmt::format("network: {}", reply.error().message);
      continue;
    }
    if (reply->status < 200 || reply->status > 299) {
      last_failure = fmt::format("server: HTTP {}", http_status_line_text(reply->status));
      // A 502 from the first host leads to the second one, while a 404 or 503 ends the fetch at
      // once.
      if (is_server_error_worth_retrying(reply->status)) continue;
      return fail(std::move(last_failure));
    }
    // A 2xx reply settles the choice of host: if its body then fails to parse, the other host is
    // not asked.
    return std::move(reply->body);
  }
  return fail(std::move(last_failure));
}

// Whether a clip already in the folder can stay: no digest to check it by, a
// file that cannot be read (it is left alone rather than fetched over), or a
// matching digest.
bool keep_existing_clip(const std::filesystem::path& path, const LibraryItem& item,
                        platform::FileServices& files) {
  if (!files.metadata(path)) return false;
  // A clip listed without a digest is therefore downloaded only while it is absent.
  if (!item.sha256) return true;
  auto bytes = files.read_file(path);
  if (!bytes) return true;
  // The digest in the document may be written in upper case, so it is lowered before the
  // comparison.
  return support::sha256_hex(*bytes) == support::ascii_lowercase(*item.sha256);
}

Status write_lines_file(const std::filesystem::path& folder, const DanceLinesMap& lines,
                        platform::FileServices& files) {
  const std::string text = json::to_pretty(dance_lines_map_to_json(lines));
  const std::filesystem::path target = folder / kDanceLinesFile;
  std::filesystem::path temp = target;
  // Appends to the file name, giving "lines.json.tmp" in the same folder; the / operator would add
  // a folder level instead.
  temp += kTempSuffix;
  // The lambda gathers create, write, flush and close into one status, so a failure in any of them
  // is reported under the same text.
  auto written = [&]() -> platform::IoStatus {
    auto file = files.create_for_writing(temp);
    if (!file) return platform::io_fail(std::move(file.error()));
    if (auto ok = platform::write_all(**file, text); !ok) return ok;
    // Flushed before the rename, so that the final name does not come to stand for data still
    // waiting to be written.
    if (auto ok = (*file)->flush_to_disk(); !ok) return ok;
    return (*file)->close();
  }();
  if (!written) return fail(fmt::format("write lines tmp: {}", written.error().text()));
  if (auto moved = files.rename(temp, target); !moved) {
    return fail(fmt::format("rename lines: {}", moved.error().text()));
  }
  return {};
}

// The caller must hold sync_mutex. The counts live in a local result, so an error return drops
// them even when some clips are already in place.
Result<DanceSyncResult> sync_locked(const std::filesystem::path& base_dir, std::string_view pet,
                                    const DanceSyncOptions& options, platform::FileServices& files) {
  auto document = fetch_library_document(pet, options);
  if (!document) return fail(std::move(document.error()));
  auto manifest = parse_library_manifest(*document);
  if (!manifest) return fail(fmt::format("bad manifest: {}", manifest.error()));

  // The folder is made only after the document has parsed, so a failed fetch or a bad document
  // leaves the disk untouched.
  const std::filesystem::path folder = dance_download_folder(base_dir, pet);
  if (auto made = files.create_directories(folder); !made) {
    return fail(fmt::format("mkdir: {}", made.error().text()));
  }

  const DanceDownloader download =
      options.download ? options.download
                       : DanceDownloader([](const support::Url& url, const std::filesystem::path& target) {
                           return download_package(url, target);
                         });

  DanceSyncResult result;
  // Collected for kept clips as well as new ones, because lines.json is rewritten whole at the
  // end; lines missing from the document vanish from it.
  DanceLinesMap lines;
  for (const LibraryItem& item : manifest->items) {
    // The file name comes from the network: nothing is joined to the folder
    // before it has passed the rule.
    if (item.pet_id() != pet || !is_usable_dance_file_name(item.file)) continue;
    // Counted before the skips below. With 5 usable items, 3 kept, 1 with a refused address and 1
    // fetched, total is 5 and added is 1.
    ++result.total;
    // If a file is listed twice, the later non-empty list wins.
    if (item.lines && !item.lines->empty()) lines[item.file] = *item.lines;

    const std::filesystem::path target = folder / item.file;
    if (keep_existing_clip(target, item, files)) continue;

    // Parsed only for a clip that must be fetched, so a malformed address on a kept clip does not
    // end the run.
    auto url = support::Url::parse(item.url);
    if (!url) return fail(fmt::format("bad url: {}", url.error()));
    // A refused address skips just this clip, unlike one that does not parse; an older copy stays
    // and the item's lines are still written.
    if (!support::url::is_allowed_url(*url)) continue;

    std::filesystem::path temp = target;
    // "a.webm" becomes "a.webm.tmp" in the same folder, which keeps the rename within one folder.
    temp += kTempSuffix;
    // From here to the rename, each failure first tries to remove the temporary file, then ends
    // the run.
    if (auto fetched = download(*url, temp); !fetched) {
      (void)files.remove_file(temp);
      return fail(fmt::format("download {}: {}", item.file, fetched.error()));
    }
    if (item.sha256) {
      // Read back from the disk, so the digest covers what was really stored.
      auto bytes = files.read_file(temp);
      if (!bytes) {
        (void)files.remove_file(temp);
        return fail(fmt::format("read tmp: {}", bytes.error().text()));
      }
      if (support::sha256_hex(*bytes) != support::ascii_lowercase(*item.sha256)) {
        (void)files.remove_file(temp);
        return fail(fmt::format("hash mismatch: {}", item.file));
      }
    }
    // The rename replaces an older copy in one step, so a listing never finds the clip missing.
    if (auto moved = files.rename(temp, target); !moved) {
      (void)files.remove_file(temp);
      return fail(fmt::format("rename: {}", moved.error().text()));
    }
    ++result.added;
  }

  // Reached only when no item failed. An empty map is written too and replaces older lines.
  if (auto written = write_lines_file(folder, lines, files); !written) return fail(std::move(written.error()));
  remove_reserved_dance_file(folder, files);
  // The version is passed on as compact JSON text: the number 7 gives 7, while the string "7"
  // keeps its quotes.
  result.version = manifest->version ? json::to_compact(*manifest->version) : std::string();
  return result;
}

}  // namespace

std::vector<std::string> default_dance_service_bases() {
  return {fmt::format("https://{}", build::kPrimaryHost), fmt::format("https://{}", build::kSecondaryHost)};
}

DanceSyncOptions default_dance_sync_options() {
  // The other fields keep their defaults: the 20-second timeout, the standard downloader and the
  // process's file services.
  DanceSyncOptions options;
  options.service_bases = default_dance_service_bases();
  return options;
}

Result<DanceSyncResult> sync_pet_dances(const std::filesystem::path& base_dir, std::string_view pet,
                                        const DanceSyncOptions& options) {
  platform::FileServices& files = options.files ? *options.files : platform::default_file_services();
  // Held during the network requests too, so a second caller waits until the whole run has ended.
  std::lock_guard lock(sync_mutex());
  return sync_locked(base_dir, pet, options, files);
}

Result<DanceSyncResult> sync_flagged_dance_libraries(const std::filesystem::path& base_dir,
                                                     std::span<const std::string_view> pet_ids,
                                                     const DanceSyncOptions& options) {
  DanceSyncResult sum;
  std::vector<std::string> versions;
  std::string last_failure;
  // Kept apart from the counts, because a pet can sync with no items and nothing added.
  bool any_synced = false;
  for (std::string_view pet : pet_ids) {
    auto result = sync_pet_dances(base_dir, pet, options);
    if (!result) {
      last_failure = fmt::format("{}: {}", pet, result.error());
      continue;
    }
    any_synced = true;
    sum.added += result->added;
    sum.total += result->total;
    versions.push_back(fmt::format("{}:{}", pet, result->version));
  }
  // One synced pet is enough for success, and the errors of the others are then dropped.
  if (!any_synced) return fail(std::move(last_failure));
  sum.version = fmt::format("{}", fmt::join(versions, ","));
  return sum;
}

json::OrderedValue dance_sync_result_to_json(const DanceSyncResult& result) {
  json::OrderedValue out = json::OrderedValue::object();
  out["added"] = result.added;
  out["total"] = result.total;
  out["version"] = result.version;
  return out;
}

}  // namespace tovik::pets
