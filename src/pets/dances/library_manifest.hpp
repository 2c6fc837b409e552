// The dance library document the maker's service publishes: which clips each
// dancing pet has, where to fetch them, their digests and their lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pets/dances/dance_lines.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::pets {

struct LibraryItem {
  std::string url;
  std::string file;
  std::optional<std::string> sha256;  // hexadecimal, any ASCII case
  std::optional<std::uint64_t> durationMs;
  std::optional<std::vector<DanceLine>> lines;
  std::optional<std::string> pet;  // none: the dancing pet

  // The pet the item belongs to.
  std::string_view pet_id() const;
};

struct LibraryManifest {
  // Kept as given; none when absent or null.
  std::optional<support::json::Value> version;
  std::vector<LibraryItem> items;
};

// Reads the document's text: strict JSON, no key given twice in any object,
// `items` required, each item's `url` and `file` required, unknown members
// ignored. Errors are the reader's texts ("missing field `items`",
// "duplicate field `file`", "invalid type: ..., expected struct LibraryItem").
Result<LibraryManifest> parse_library_manifest(std::string_view text);
Result<LibraryManifest> read_library_manifest(const support::json::Value& value);

}  // namespace tovik::pets
