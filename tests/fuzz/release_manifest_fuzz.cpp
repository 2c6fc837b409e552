// The updater's release manifest and version readers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/updater/release_manifest.hpp"

// Hands the input as text to both readers and drops their results, so an input fails only by
// crashing or hanging.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tovik::shell::parse_release_manifest(text);
  (void)tovik::shell::Version::parse(text);
  return 0;
}
