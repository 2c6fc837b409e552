// Wires one instance's views to the shared desktop.
#include "platform/sim/sim_instance.hpp"

#include "platform/sim/sim_data_protector.hpp"
#include "platform/sim/sim_installer_runner.hpp"
#include "platform/sim/sim_launcher.hpp"
#include "platform/sim/sim_registry.hpp"

namespace tovik::platform::sim {

// The spec is moved into the OS services, which take the desktop's faults instead of the desktop
// itself. The other views share the desktop and act under the same process id.
SimInstance::SimInstance(SimDesktop& desktop, std::uint32_t process_id, SimInstanceSpec spec)
    : desktop_(desktop),
      process_id_(process_id),
      windows_(desktop, process_id),
      input_(desktop, process_id),
      messages_(desktop, process_id),
      processes_(desktop, process_id),
      os_(desktop.faults(), process_id, std::move(spec)) {}

// Mixes two sources: the views built above belong to this instance, while registry, protector,
// launcher and installer come from the desktop's own accessors.
Platform SimInstance::platform() {
  return Platform{.desktop = windows_,
                  .input = input_,
                  .messages = messages_,
                  .processes = processes_,
                  .registry = desktop_.registry(),
                  .protector = desktop_.protector(),
                  .launcher = desktop_.launcher(),
                  .installer = desktop_.installer_runner(),
                  .os = os_};
}

}  // namespace tovik::platform::sim
