// Process entry of Tovik Felba.
#include <cstdio>

#include "build_settings.hpp"

int main() {
  // The program proper starts here once its start-up routine exists; until
  // then the executable only says which build it is.
  std::printf("Tovik Felba %.*s\n", static_cast<int>(tovik::build::kVersion.size()),
              tovik::build::kVersion.data());
  return 0;
}
