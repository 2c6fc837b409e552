/*
 * Records each requested installer run under a mutex before answering with success or refusal, so
 * a refused run still appears in the list while an injected fault leaves no entry.
 */
#include "platform/sim/sim_installer_runner.hpp"

namespace tovik::platform::sim {

Status SimInstallerRunner::run(const std::filesystem::path& installer, std::string_view mode) {
  if (auto failed = faults_.failure(Fault::run_installer, "run installer")) return fail(*failed);
  {
    std::lock_guard hold(mutex_);
    runs_.push_back(InstallerRun{installer, std::string(mode)});
  }
  if (refuse_) return fail("run installer: " + std::string(kInstallerUnsupported));
  return {};
}

std::vector<InstallerRun> SimInstallerRunner::runs() {
  std::lock_guard hold(mutex_);
  return runs_;
}

}  // namespace tovik::platform::sim
