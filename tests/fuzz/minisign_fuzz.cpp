// The minisign readers: the input as a public-key file, as the stored key form
// and as a signature file; a signature that reads is checked against a fixed
// key and the input itself as the file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "shell/updater/minisign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovik::shell;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parse_minisign_public_key(text);
  (void)decode_minisign_public_key(text);
  // Any well-formed key: what is exercised is the check's path, not a match.
  static const auto key = parse_minisign_public_key("RWQ" + std::string(53, 'A'));
  auto signature = parse_minisign_signature(text);
  if (signature && key) (void)verify_minisign(*key, *signature, std::span<const std::uint8_t>(data, size));
  return 0;
}
