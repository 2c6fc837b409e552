// Secrets sealed with AES-256-GCM under a 32-byte user key: the blob is the
// caller's header, a 12-byte nonce, the ciphertext and a 16-byte tag. The
// header is authenticated with the text, so a blob of another key or kind, or
// a damaged one, does not open.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "support/result.hpp"

namespace tovik::platform {

using SealKey = std::array<std::uint8_t, 32>;

// A fresh key from the system's random generator.
Result<SealKey> random_seal_key();

Result<std::vector<std::uint8_t>> seal_blob(const SealKey& key, std::span<const std::uint8_t> header,
                                            std::span<const std::uint8_t> clear);

// Fails when the blob does not start with `header`, or does not open under `key`.
Result<std::vector<std::uint8_t>> open_blob(const SealKey& key, std::span<const std::uint8_t> header,
                                            std::span<const std::uint8_t> blob);

// Whether the blob starts with `header` and is long enough to be one of ours.
bool has_seal_header(std::span<const std::uint8_t> header, std::span<const std::uint8_t> blob);

}  // namespace tovik::platform
