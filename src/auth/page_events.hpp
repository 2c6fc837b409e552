// What the account operations need of the running application: telling every
// page about an event. The command layer hands in the shell's application
// handle behind this.
#pragma once

#include <string_view>

#include "support/json.hpp"

namespace tovik::auth {

class PageEvents {
 public:
  virtual ~PageEvents() = default;
  // Sends `event` with `payload` to every page. A failed send is the sender's
  // business: callers go on as if it had gone out.
  virtual void emit(std::string_view event, const support::json::Value& payload) = 0;
};

}  // namespace tovik::auth
