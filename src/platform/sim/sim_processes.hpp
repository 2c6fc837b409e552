// Processes on the simulated desktop, as one program instance asks about them.
#pragma once

#include <cstdint>

#include "platform/processes.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace tovik::platform::sim {

class SimProcesses final : public Processes {
 public:
  SimProcesses(SimDesktop& desktop, std::uint32_t process_id)
      : desktop_(desktop), process_id_(process_id) {}

  std::uint32_t current_process_id() override { return process_id_; }
  Result<std::u16string> image_path(std::uint32_t process_id) override;
  Result<Elevation> elevation(std::uint32_t process_id) override;

 private:
  SimDesktop& desktop_;
  std::uint32_t process_id_;
};

}  // namespace tovik::platform::sim
