// Opening a link with the user's default handler for its scheme (the browser).
#pragma once

#include <string_view>

#include "support/result.hpp"

namespace tovik::platform {

class Launcher {
 public:
  virtual ~Launcher() = default;

  // Returns once the handler is started; nothing waits for it.
  virtual Status open_url(std::string_view url) = 0;
};

}  // namespace tovik::platform
