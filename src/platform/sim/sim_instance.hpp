// One program instance on the simulated desktop: its own process id and its
// views of every platform facility, bundled for the program.
#pragma once

#include <cstdint>

#include "platform/platform.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_input.hpp"
#include "platform/sim/sim_messages.hpp"
#include "platform/sim/sim_os_services.hpp"
#include "platform/sim/sim_processes.hpp"
#include "platform/sim/sim_windows.hpp"

namespace tovik::platform::sim {

class SimInstance {
 public:
  SimInstance(SimDesktop& desktop, std::uint32_t process_id, SimInstanceSpec spec);

  std::uint32_t process_id() const { return process_id_; }
  Platform platform();

  SimWindows& windows() { return windows_; }
  SimInput& input() { return input_; }
  SimMessages& messages() { return messages_; }
  SimProcesses& processes() { return processes_; }
  SimOsServices& os() { return os_; }

 private:
  SimDesktop& desktop_;
  std::uint32_t process_id_;
  SimWindows windows_;
  SimInput input_;
  SimMessages messages_;
  SimProcesses processes_;
  SimOsServices os_;
};

}  // namespace tovik::platform::sim
