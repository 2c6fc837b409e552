// The rules a package's pet.json must pass, over any JSON text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pets/packages/package_reader.hpp"
#include "support/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = tovik::support::json::parse(text);
  if (manifest) (void)tovik::pets::validate_pet_manifest(*manifest);
  return 0;
}
