// Opening links: every link is recorded; outside tests it is also handed to
// xdg-open when that is installed.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/launcher.hpp"
#include "platform/sim/sim_faults.hpp"

namespace tovik::platform::sim {

class SimLauncher final : public Launcher {
 public:
  SimLauncher(Faults& faults, bool launch) : faults_(faults), launch_(launch) {}

  Status open_url(std::string_view url) override;
  std::vector<std::string> opened();

 private:
  Faults& faults_;
  bool launch_;
  std::mutex mutex_;
  std::vector<std::string> opened_;
};

}  // namespace tovik::platform::sim
