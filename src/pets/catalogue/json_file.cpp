// Reading one strict JSON document from a file.
#include "pets/catalogue/json_file.hpp"

#include <fmt/format.h>

#include "support/text.hpp"

namespace tovik::pets {

Result<support::json::Value> read_json_file(const std::filesystem::path& path,
                                            platform::FileServices& files) {
  auto bytes = files.read_file(path);
  if (!bytes) return fail(fmt::format("read {}: {}", path.string(), bytes.error().text()));
  // Tested before parsing, so that badly encoded bytes are reported with the "read" prefix, like a
  // failed read, and "parse" is left for text that is valid UTF-8 but not one JSON value.
  if (!support::is_valid_utf8(*bytes)) {
    return fail(fmt::format("read {}: stream did not contain valid UTF-8", path.string()));
  }
  auto document = support::json::parse(*bytes);
  if (!document) return fail(fmt::format("parse {}: {}", path.string(), document.error()));
  return std::move(*document);
}

}  // namespace tovik::pets
