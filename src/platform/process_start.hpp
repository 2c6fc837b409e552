// Starting the program's executable again as a new process (a restart).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tovik::platform {

// Starts `executable` with `arguments` (its own path excluded) and returns
// once it is started; nothing waits for it.
Status start_process(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

}  // namespace tovik::platform
