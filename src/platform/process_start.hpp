// Starting other programs: the program's executable again (a restart), or a
// helper such as the link handler.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tovik::platform {

// Starts `program` with `argv` (its first element is the name the program
// sees) and the process's environment, without a shell. The child starts
// with no signal blocked, whatever the calling thread blocks: the program
// blocks SIGINT and SIGTERM in every thread to take them on one of its own,
// and a child must not inherit that. The child's id, or the system's text;
// nothing waits for the child.
Result<pid_t> spawn_unblocked(const std::filesystem::path& program, std::vector<std::string> argv);

// Starts `executable` with `arguments` (its own path excluded) and returns
// once it is started; nothing waits for it.
Status start_process(const std::filesystem::path& executable, const std::vector<std::string>& arguments);

}  // namespace tovik::platform
