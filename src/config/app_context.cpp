// The application context from the build's configuration and embedded pages.
#include "config/app_context.hpp"

namespace tovik::config {

AppContext build_app_context() {
  return AppContext{.config = app_config(), .capability = default_capability(), .assets = &embedded_assets()};
}

}  // namespace tovik::config
