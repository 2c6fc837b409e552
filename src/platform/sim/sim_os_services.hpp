// Environment, folders, executable and process id of one instance. The
// environment is an in-memory table in tests and the process's own outside them.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/os_services.hpp"
#include "platform/sim/sim_desktop.hpp"
#include "platform/sim/sim_faults.hpp"

namespace tovik::platform::sim {

class SimOsServices final : public OsServices {
 public:
  SimOsServices(Faults& faults, std::uint32_t process_id, SimInstanceSpec spec);

  std::optional<std::string> environment(std::string_view name) override;
  Status set_environment(std::string_view name, std::string_view value) override;
  // TMPDIR when set, else /tmp.
  Result<std::filesystem::path> temp_folder() override;
  // APPDATA when set (as on the target desktop), else the XDG data folder.
  Result<std::filesystem::path> app_data_folder() override;
  Result<std::filesystem::path> executable_path() override;
  std::uint32_t process_id() override { return process_id_; }

 private:
  Faults& faults_;
  std::uint32_t process_id_;
  SimInstanceSpec spec_;
  std::mutex mutex_;
};

}  // namespace tovik::platform::sim
