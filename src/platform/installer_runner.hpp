// Starting a downloaded installer of a new release.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.hpp"

namespace tovik::platform {

class InstallerRunner {
 public:
  virtual ~InstallerRunner() = default;

  // Starts `installer` in `mode` (the configured install mode, e.g. "passive")
  // and returns once it is started; nothing waits for it to finish.
  virtual Status run(const std::filesystem::path& installer, std::string_view mode) = 0;
};

}  // namespace tovik::platform
