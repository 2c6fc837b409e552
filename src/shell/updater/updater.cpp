// Update check, download with progress, signature check and hand-over.
#include "shell/updater/updater.hpp"

#include <string_view>

#include "shell/updater/minisign.hpp"

namespace tovik::shell {

namespace {

// Keeps only filename-safe characters of a name taken from the configuration.
std::string safe_name(std::string_view text) {
  // Replacement goes byte by byte: "my app" becomes "my_app", and a multi-byte character becomes
  // several underscores.
  std::string out;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    out += ok ? c : '_';
  }
  // "." and ".." consist of allowed characters but name folders, so they get the fallback as an
  // empty name does.
  return out.empty() || out == "." || out == ".." ? "update" : out;
}

}  // namespace

// The fetcher, runner and file services in the options are plain pointers that are not owned here;
// they must outlive the updater.
Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {}

// Tries the endpoints in order. A failed fetch, a status other than 200, an unreadable manifest or
// a missing platform moves on to the next one, while the first newer release with a download ends
// the loop.
Result<std::optional<AvailableUpdate>> Updater::check() {
  auto current = Version::parse(options_.current_version);
  if (!current) return fail("check for updates: " + current.error());
  // This text is the result when the endpoint list is empty; otherwise each failure overwrites it.
  std::string last_error = "check for updates: no endpoints";
  if (options_.fetcher == nullptr) return fail("check for updates: no network client");
  for (const auto& endpoint : options_.endpoints) {
    std::string body;
    // Starts at 0, so a fetch that succeeds without reporting a head is treated as a failed one.
    std::uint16_t status = 0;
    auto head = options_.fetcher->get(
        endpoint, FetchLimits{.max_bytes = kMaxManifestBytes, .timeout = kManifestTimeout},
        [&](const FetchHead& h) -> Status {
          status = h.status;
          return {};
        },
        [&](std::span<const std::uint8_t> bytes) -> Status {
          // The limit is checked again here so that `body` stays bounded whatever the fetcher
          // enforces. The error comes back through `head` and the next endpoint is tried.
          if (body.size() + bytes.size() > kMaxManifestBytes) return fail("manifest too large");
          body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
          return {};
        });
    if (!head) {
      last_error = "check for updates: " + endpoint + ": " + head.error();
      continue;
    }
    if (status != 200) {
      last_error = "check for updates: " + endpoint + ": HTTP " + std::to_string(status);
      continue;
    }
    auto manifest = parse_release_manifest(body);
    if (!manifest) {
      last_error = "check for updates: " + endpoint + ": " + manifest.error();
      continue;
    }
    // A readable manifest that is not newer settles the matter, and later endpoints are not asked.
    // Builds differing only in metadata compare equal, so 1.2.0+b is not offered to 1.2.0.
    if (manifest->version <= *current) return std::optional<AvailableUpdate>();
    auto platform = manifest->platforms.find(std::string(kUpdatePlatform));
    if (platform == manifest->platforms.end()) {
      last_error = "check for updates: " + endpoint + ": no download for " + std::string(kUpdatePlatform);
      continue;
    }
    return std::optional<AvailableUpdate>(AvailableUpdate{
        .version = manifest->version.text,
        .current_version = options_.current_version,
        .date = manifest->pub_date,
        .body = manifest->notes,
        .download_url = platform->second.url,
        .signature = platform->second.signature,
    });
  }
  return fail(last_error);
}

// Takes the same steps as download_and_install, but parses key and signature afresh on each call.
Status Updater::verify(std::span<const std::uint8_t> installer, std::string_view signature_text) const {
  auto key = decode_minisign_public_key(options_.public_key);
  if (!key) return fail("verify update: " + key.error());
  auto signature = parse_minisign_signature(signature_text);
  if (!signature) return fail("verify update: " + signature.error());
  if (auto ok = verify_minisign(*key, *signature, installer); !ok) {
    return fail("verify update: " + ok.error());
  }
  return {};
}

// The installer is held in memory, verified, written to a private folder, renamed and then run.
// Nothing reaches the disk before the signature has passed. `on_event` is called without a test,
// so it must hold a callable.
Status Updater::download_and_install(const AvailableUpdate& update,
                                     const std::function<void(const DownloadEvent&)>& on_event) {
  // Refuse a bad key or signature before anything is downloaded.
  auto key = decode_minisign_public_key(options_.public_key);
  if (!key) return fail("verify update: " + key.error());
  auto signature = parse_minisign_signature(update.signature);
  if (!signature) return fail("verify update: " + signature.error());

  if (options_.fetcher == nullptr) return fail("download update: no network client");
  std::vector<std::uint8_t> installer;
  auto head = options_.fetcher->get(
      update.download_url, FetchLimits{.timeout = kInstallerTimeout},
      [&](const FetchHead& h) -> Status {
        // Refusing the status before the event means that `started` is not reported for an error
        // reply.
        if (h.status < 200 || h.status > 299) return fail("HTTP " + std::to_string(h.status));
        on_event(DownloadEvent{.kind = DownloadEvent::Kind::started, .content_length = h.content_length});
        return {};
      },
      [&](std::span<const std::uint8_t> bytes) -> Status {
        // The bytes are collected because verification takes the whole file at once, and the same
        // buffer is later written out.
        installer.insert(installer.end(), bytes.begin(), bytes.end());
        on_event(DownloadEvent{.kind = DownloadEvent::Kind::progress, .chunk_length = bytes.size()});
        return {};
      });
  if (!head) return fail("download update: " + head.error());
  // This marks the end of the transfer alone: verification, saving and the runner can still fail
  // after it.
  on_event(DownloadEvent{.kind = DownloadEvent::Kind::finished});

  if (auto ok = verify_minisign(*key, *signature, installer); !ok) {
    return fail("verify update: " + ok.error());
  }
  // Tested before the folder is made, so a missing runner leaves no files behind.
  if (options_.runner == nullptr) return fail("install update: no installer runner");

  // Downloads go to a temporary name first, so a half-written installer is never run.
  const std::string name = safe_name(options_.package_name) + "-" + safe_name(update.version) + "-setup.exe";
  // In a folder of its own that no other local user can enter: the installer
  // that was verified is the one that runs, not a file planted or swapped at a
  // name anyone could guess in the shared temporary folder.
  auto folder = platform::create_private_directory(options_.download_folder, "tovikfelba-update-");
  if (!folder) return fail("save update " + options_.download_folder.string() + ": " + folder.error().text());
  const auto final_path = *folder / name;
  const auto part_path = *folder / (name + ".part");
  platform::FileServices& files = *options_.files;
  {
    // The inner scope ends the file object's life before the rename, since Windows can refuse to
    // rename a file that is still open.
    auto out = files.create_for_writing(part_path);
    if (!out) return fail("save update " + part_path.string() + ": " + out.error().text());
    const std::string_view bytes(reinterpret_cast<const char*>(installer.data()), installer.size());
    if (auto written = platform::write_all(**out, bytes); !written) {
      return fail("save update " + part_path.string() + ": " + written.error().text());
    }
    // Closing is checked like writing, because a write error may surface only when the file is
    // closed.
    if (auto closed = (*out)->close(); !closed) {
      return fail("save update " + part_path.string() + ": " + closed.error().text());
    }
  }
  // Both names lie in the same new folder, so the rename stays on one volume and has no older file
  // to replace.
  if (auto renamed = files.rename(part_path, final_path); !renamed) {
    return fail("save update " + final_path.string() + ": " + renamed.error().text());
  }
  if (auto ok = options_.runner->run(final_path, options_.install_mode); !ok) {
    return fail("install update: " + ok.error());
  }
  return {};
}

}  // namespace tovik::shell
