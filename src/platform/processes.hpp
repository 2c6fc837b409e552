// What the program asks about processes: its own id, and another process's
// image path and elevation, either of which may be unreadable.
#pragma once

#include <cstdint>
#include <string>

#include "support/result.hpp"

namespace tovik::platform {

enum class Elevation {
  elevated,
  not_elevated,
  token_unreadable,  // the process could be opened, its token not
};

class Processes {
 public:
  virtual ~Processes() = default;

  virtual std::uint32_t current_process_id() = 0;
  // The full path of the process's executable (UTF-16 as the system keeps it).
  virtual Result<std::u16string> image_path(std::uint32_t process_id) = 0;
  // Fails when the process cannot be opened for a query.
  virtual Result<Elevation> elevation(std::uint32_t process_id) = 0;
};

}  // namespace tovik::platform
