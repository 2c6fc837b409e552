// Every facility of the operating system one program instance uses, handed to
// the program's components as one bundle.
#pragma once

#include "platform/data_protector.hpp"
#include "platform/desktop.hpp"
#include "platform/input.hpp"
#include "platform/installer_runner.hpp"
#include "platform/launcher.hpp"
#include "platform/messages.hpp"
#include "platform/os_services.hpp"
#include "platform/processes.hpp"
#include "platform/registry.hpp"

namespace tovik::platform {

struct Platform {
  Desktop& desktop;
  Input& input;
  Messages& messages;
  Processes& processes;
  Registry& registry;
  DataProtector& protector;
  Launcher& launcher;
  InstallerRunner& installer;
  OsServices& os;
};

}  // namespace tovik::platform
