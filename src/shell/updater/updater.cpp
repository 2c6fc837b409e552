// Update check, download with progress, signature check and hand-over.
#include "shell/updater/updater.hpp"

#include <fstream>

#include "shell/updater/minisign.hpp"

namespace tovik::shell {

namespace {

bool is_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Keeps only filename-safe characters of a name taken from the configuration.
std::string safe_name(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    out += ok ? c : '_';
  }
  return out.empty() || out == "." || out == ".." ? "update" : out;
}

}  // namespace

Updater::Updater(UpdaterOptions options) : options_(std::move(options)) {}

Result<FetchHead> Updater::fetch(const std::string& url,
                                 const std::function<Status(const FetchHead&)>& on_head,
                                 const std::function<Status(std::span<const std::uint8_t>)>& on_chunk) {
  if (options_.fetcher == nullptr) return fail("no network client");
  auto first = support::Url::parse(url);
  if (!first) return fail("bad address " + url + ": " + first.error());
  std::vector<support::Url> chain{*first};
  while (true) {
    const std::string current = chain.back().href();
    bool redirected = false;
    auto head = options_.fetcher->get(
        current,
        [&](const FetchHead& h) -> Status {
          redirected = is_redirect(h.status) && h.location.has_value();
          return redirected ? Status{} : on_head(h);
        },
        [&](std::span<const std::uint8_t> bytes) -> Status {
          return redirected ? Status{} : on_chunk(bytes);
        });
    if (!head) return head;
    if (!redirected) return head;
    auto target = support::Url::parse(*head->location, &chain.back());
    if (!target) return fail("bad redirect " + *head->location + ": " + target.error());
    if (!options_.redirect_check) return fail("redirect not followed: " + target->href());
    if (auto ok = options_.redirect_check(*target, chain); !ok) return std::unexpected(ok.error());
    chain.push_back(std::move(*target));
  }
}

Result<std::optional<AvailableUpdate>> Updater::check() {
  auto current = Version::parse(options_.current_version);
  if (!current) return fail("check for updates: " + current.error());
  std::string last_error = "check for updates: no endpoints";
  for (const auto& endpoint : options_.endpoints) {
    std::string body;
    std::uint16_t status = 0;
    auto head = fetch(
        endpoint,
        [&](const FetchHead& h) -> Status {
          status = h.status;
          return {};
        },
        [&](std::span<const std::uint8_t> bytes) -> Status {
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

Status Updater::download_and_install(const AvailableUpdate& update,
                                     const std::function<void(const DownloadEvent&)>& on_event) {
  // Refuse a bad key or signature before anything is downloaded.
  auto key = decode_minisign_public_key(options_.public_key);
  if (!key) return fail("verify update: " + key.error());
  auto signature = parse_minisign_signature(update.signature);
  if (!signature) return fail("verify update: " + signature.error());

  std::vector<std::uint8_t> installer;
  std::uint16_t status = 0;
  auto head = fetch(
      update.download_url,
      [&](const FetchHead& h) -> Status {
        status = h.status;
        if (h.status < 200 || h.status > 299) return fail("HTTP " + std::to_string(h.status));
        on_event(DownloadEvent{.kind = DownloadEvent::Kind::started, .content_length = h.content_length});
        return {};
      },
      [&](std::span<const std::uint8_t> bytes) -> Status {
        installer.insert(installer.end(), bytes.begin(), bytes.end());
        on_event(DownloadEvent{.kind = DownloadEvent::Kind::progress, .chunk_length = bytes.size()});
        return {};
      });
  if (!head) return fail("download update: " + head.error());
  on_event(DownloadEvent{.kind = DownloadEvent::Kind::finished});

  if (auto ok = verify_minisign(*key, *signature, installer); !ok) {
    return fail("verify update: " + ok.error());
  }
  if (options_.runner == nullptr) return fail("install update: no installer runner");

  // Downloads go to a temporary name first, so a half-written installer is never run.
  const std::string name = safe_name(options_.package_name) + "-" + safe_name(update.version) + "-setup.exe";
  const auto final_path = options_.download_folder / name;
  const auto part_path = options_.download_folder / (name + ".part");
  {
    std::ofstream out(part_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(installer.data()), static_cast<std::streamsize>(installer.size()));
    if (!out.flush()) return fail("save update " + part_path.string() + ": write failed");
  }
  std::error_code ec;
  std::filesystem::rename(part_path, final_path, ec);
  if (ec) return fail("save update " + final_path.string() + ": " + ec.message());
  if (auto ok = options_.runner->run(final_path, options_.install_mode); !ok) {
    return fail("install update: " + ok.error());
  }
  return {};
}

}  // namespace tovik::shell
