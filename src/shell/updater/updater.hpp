// The self-updater: asks the release endpoints in order for the manifest,
// offers a newer version, downloads its installer with progress reports,
// accepts it only when its minisign signature verifies against the release key,
// and hands it to the platform's installer runner.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_services.hpp"
#include "platform/installer_runner.hpp"
#include "shell/updater/release_manifest.hpp"
#include "support/result.hpp"
#include "support/url.hpp"

namespace tovik::shell {

// The start of the reply that answered, after every redirect.
struct FetchHead {
  std::uint16_t status = 0;
  std::optional<std::uint64_t> content_length;
};

struct FetchLimits {
  // The largest body accepted; a reply declaring or sending more fails.
  std::optional<std::uint64_t> max_bytes;
  // Covers the whole request, redirects included. Zero: none.
  std::chrono::milliseconds timeout{0};
};

// One GET that follows redirects under the program's redirect policy; a refused
// redirect fails with the policy's text. `on_head` sees the final reply's start;
// the body of a 2xx reply follows in chunks, other replies deliver none. An
// error from either callback ends the transfer and becomes the result.
class UpdateFetcher {
 public:
  virtual ~UpdateFetcher() = default;
  virtual Result<FetchHead> get(const std::string& url, const FetchLimits& limits,
                                const std::function<Status(const FetchHead&)>& on_head,
                                const std::function<Status(std::span<const std::uint8_t>)>& on_chunk) = 0;
};

// The program's redirect policy: success means follow `target`; `chain` holds the
// URLs requested so far, the original first.
using RedirectCheck = std::function<Status(const support::Url& target, std::span<const support::Url> chain)>;

struct DownloadEvent {
  enum class Kind { started, progress, finished };
  Kind kind = Kind::started;
  std::optional<std::uint64_t> content_length;  // started
  std::uint64_t chunk_length = 0;               // progress
};

struct AvailableUpdate {
  std::string version;
  std::string current_version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  std::string download_url;
  std::string signature;  // minisign signature text
};

struct UpdaterOptions {
  std::vector<std::string> endpoints;
  std::string public_key;       // minisign public-key text, base64-encoded
  std::string install_mode;     // handed to the runner
  std::string current_version;
  std::string package_name;     // names the downloaded installer
  std::filesystem::path download_folder;
  UpdateFetcher* fetcher = nullptr;
  platform::InstallerRunner* runner = nullptr;
  // Where the downloaded installer is saved through.
  platform::FileServices* files = &platform::default_file_services();
};

inline constexpr std::size_t kMaxManifestBytes = 1 << 20;
inline constexpr std::chrono::milliseconds kManifestTimeout = std::chrono::seconds(30);
// An installer of a few hundred megabytes on a slow line still arrives.
inline constexpr std::chrono::milliseconds kInstallerTimeout = std::chrono::minutes(30);

class Updater {
 public:
  explicit Updater(UpdaterOptions options);

  // The newer release on offer, none when this version is current, or the last
  // endpoint's error when no endpoint answered with a usable manifest.
  Result<std::optional<AvailableUpdate>> check();

  // Downloads, verifies and starts the installer. Progress goes to `on_event`.
  Status download_and_install(const AvailableUpdate& update,
                              const std::function<void(const DownloadEvent&)>& on_event);

  // The verification alone, for a file already in memory.
  Status verify(std::span<const std::uint8_t> installer, std::string_view signature_text) const;

 private:
  UpdaterOptions options_;
};

}  // namespace tovik::shell
