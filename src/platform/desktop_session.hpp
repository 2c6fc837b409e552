// A real desktop session the program runs on: the session mirrored into a
// simulated desktop's model, which keeps the program's own windows, and the
// platform bundle that answers from both. Made by the desktop module, so that
// the libraries of the real session load with it alone.
#pragma once

#include "platform/platform.hpp"
#include "platform/sim/sim_desktop.hpp"

namespace tovik::platform {

class DesktopSession {
 public:
  virtual ~DesktopSession() = default;
  // The model: also the keeper of the registry, the data-protection key and the launcher.
  virtual sim::SimDesktop& model() = 0;
  virtual Platform platform() = 0;
};

}  // namespace tovik::platform
