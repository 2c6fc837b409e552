// Reading the JSON documents that pet and identity folders hold (pet.json,
// identity.json, lines.json): UTF-8 text holding one strict JSON value.
#pragma once

#include <filesystem>

#include "platform/file_services.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::pets {

// The document as stored, whatever it holds. Errors: "read {path}: {cause}" when
// the file cannot be read as UTF-8 text, "parse {path}: {cause}" when it is not
// one JSON value.
Result<support::json::Value> read_json_file(
    const std::filesystem::path& path,
    platform::FileServices& files = platform::default_file_services());

}  // namespace tovik::pets
