// Process-wide services of the operating system: environment variables, the
// temporary and per-user application-data folders, the executable and the process id.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace tovik::platform {

class OsServices {
 public:
  virtual ~OsServices() = default;

  // Nothing when the variable is unset (an empty value is set).
  virtual std::optional<std::string> environment(std::string_view name) = 0;
  virtual Status set_environment(std::string_view name, std::string_view value) = 0;

  virtual Result<std::filesystem::path> temp_folder() = 0;
  // The folder under which programs keep per-user data (APPDATA on the target desktop).
  virtual Result<std::filesystem::path> app_data_folder() = 0;
  virtual Result<std::filesystem::path> executable_path() = 0;
  virtual std::uint32_t process_id() = 0;
};

}  // namespace tovik::platform
