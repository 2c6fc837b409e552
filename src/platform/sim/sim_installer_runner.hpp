// Installers handed over for a run: every one is recorded. Nothing here ever
// executes a downloaded file; outside tests the hand-over is refused, since
// this system cannot run the release's installer.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/installer_runner.hpp"
#include "platform/sim/sim_faults.hpp"

namespace tovik::platform::sim {

inline constexpr std::string_view kInstallerUnsupported = "the installer cannot run on this system";

struct InstallerRun {
  std::filesystem::path installer;
  std::string mode;

  bool operator==(const InstallerRun&) const = default;
};

class SimInstallerRunner final : public InstallerRunner {
 public:
  // `refuse`: answer every run with "run installer: the installer cannot run on this system".
  SimInstallerRunner(Faults& faults, bool refuse) : faults_(faults), refuse_(refuse) {}

  Status run(const std::filesystem::path& installer, std::string_view mode) override;
  std::vector<InstallerRun> runs();

 private:
  Faults& faults_;
  bool refuse_;
  std::mutex mutex_;
  std::vector<InstallerRun> runs_;
};

}  // namespace tovik::platform::sim
