/*
 * Runs one link import from start to finish: announce the start, parse and check the link,
 * download the package into a private folder, import it, clean up, then announce the result.
 * Failures travel as error text in the outcome, so the event and the return value carry the same
 * answer. The package has to stay on disk until the import is over, because finding the name of a
 * pet that already exists reads it a second time. The only state kept between imports is the
 * download counter.
 */
#include "pets/packages/site_import.hpp"

#include <atomic>

#include <fmt/format.h>

#include "support/url/url_policy.hpp"
#include "core/process_clock.hpp"
#include "pets/catalogue/json_file.hpp"
#include "pets/packages/package_import.hpp"
#include "pets/packages/package_reader.hpp"
#include "pets/catalogue/pet_id.hpp"
#include "pets/catalogue/pet_manifest.hpp"
#include "support/url.hpp"

namespace tovik::pets {

namespace json = support::json;

namespace {

std::atomic<std::uint64_t> download_counter{0};

// The counter keeps two link imports that start in the same millisecond (two
// local API connections) from downloading into one file.
std::filesystem::path temporary_package_path(const SiteImportOptions& options, const std::filesystem::path& folder) {
  // In process 42 at 1000 ms, the first download is named "tovik-import-42-1000-1.tovik-skin".
  return folder / fmt::format("tovik-import-{}-{}-{}.tovik-skin", options.download.files->process_id(),
                                        core::monotonic_ms(), download_counter.fetch_add(1) + 1);
}

// The name of the pet that the import found already there: the folder the
// import looked at first, before any suffix.
std::string existing_pet_name(core::AppState& state, platform::FileServices& files,
                              const std::filesystem::path& package) {
  auto read = read_pet_package(package.string(), files);
  if (!read) return std::string(kExistingPetPlaceholder);
  std::string id = sanitize_pet_id(read->manifest.at("id").get_ref<const std::string&>());
  // A package whose id matches a built-in pet is looked up under the prefixed folder, so "x"
  // becomes "imported-x" and the name read is the imported pet's.
  if (is_builtin_pet_id(id)) id = "imported-" + id;
  auto manifest = read_json_file(imported_pets_dir(state.baseDir) / id / "pet.json", files);
  if (!manifest) return std::string(kExistingPetPlaceholder);
  const DisplayNames names = manifest_display_names(*manifest, id);
  return pick_display_name(state, names.nameZh, names.nameEn);
}

SiteImportOutcome download_and_import(core::AppState& state, core::EventEmitter& events,
                                      const support::Url& url, const SiteImportOptions& options) {
  platform::FileServices& files = *options.download.files;
  // The package lies in a folder of its own that no other local user can
  // enter, so nobody can plant a link at its name or swap it before the import
  // reads it.
  auto folder = platform::create_private_directory(options.temp_dir, "tovik-import-");
  if (!folder) return fail(fmt::format("create tmp file: {}", folder.error().text()));
  const std::filesystem::path package = temporary_package_path(options, *folder);
  // The lambda gathers every return in one place, so the removals below run after success and
  // failure alike.
  SiteImportOutcome outcome = [&]() -> SiteImportOutcome {
    if (auto downloaded = download_package(url, package, options.download); !downloaded) {
      return fail(std::move(downloaded.error()));
    }
    // The last argument turns overwriting off; a pet already present then comes back as an error,
    // told apart by its prefix below.
    auto imported = import_pet_package(state, events, package.string(), false);
    if (imported) return pick_display_name(state, imported->nameZh, imported->nameEn);
    if (imported.error().starts_with(kDuplicatePet)) return existing_pet_name(state, files, package);
    return fail(std::move(imported.error()));
  }();
  (void)files.remove_file(package);
  (void)files.remove_all(*folder);
  // The removals' results are dropped, so a failed cleanup does not turn a finished import into an
  // error.
  return outcome;
}

}  // namespace

std::string pick_display_name(core::AppState& state, const std::string& name_zh, const std::string& name_en) {
  return core::snapshot_settings(state.settings).language == "en" ? name_en : name_zh;
}

SiteImportOutcome run_site_import(core::AppState& state, core::EventEmitter& events, std::string_view url,
                                  const SiteImportOptions& options) {
  (void)events.emit(kSiteImportStartEvent, nullptr);
  SiteImportOutcome outcome = [&]() -> SiteImportOutcome {
    auto parsed = support::Url::parse(url);
    if (!parsed) return fail(fmt::format("invalid url: {}", parsed.error()));
    // This check has to come before the download, since nothing later in this function looks at
    // the link again.
    if (!support::url::is_allowed_url(*parsed)) return fail(fmt::format("url not allowed: {}", url));
    return download_and_import(state, events, *parsed, options);
  }();
  (void)events.emit(kSiteImportResultEvent, site_import_result_to_json(outcome));
  return outcome;
}

// The link and options are taken by value so the thread owns them; `state` and `events` are
// references and must outlive it.
void site_import_thread(core::AppState& state, core::EventEmitter& events, std::string url,
                        SiteImportOptions options) {
  (void)run_site_import(state, events, url, options);
}

json::Value site_import_result_to_json(const SiteImportOutcome& outcome) {
  json::Value out = json::Value::object();
  out["ok"] = outcome.has_value();
  if (outcome) {
    out["name"] = *outcome;
  } else {
    out["error"] = outcome.error();
  }
  return out;
}

}  // namespace tovik::pets
