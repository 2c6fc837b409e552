// What the shell is run with: the application's configuration, the embedded
// pages and the capability the pages are granted.
#pragma once

#include "config/app_config.hpp"
#include "config/asset_map.hpp"
#include "config/capability.hpp"

namespace tovik::config {

struct AppContext {
  AppConfig config;
  Capability capability;
  const AssetMap* assets = nullptr;  // lives as long as the process
};

// Has no error result; it is built once, at start, on a thread with a large stack.
AppContext build_app_context();

}  // namespace tovik::config
