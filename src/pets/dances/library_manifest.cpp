// Reading the dance library document.
#include "pets/dances/library_manifest.hpp"

#include "pets/dances/dance_file_name.hpp"

namespace tovik::pets {

namespace json = support::json;

namespace {

// Turns the text of the library document into a typed manifest: the text is parsed, then the
// top-level object and its items are read field by field. Reading is all or nothing, so one
// malformed item refuses the whole document. Only shapes are checked here; file names, addresses
// and the pet are judged later, by the synchronisation.
Result<LibraryItem> read_item(const json::Value& value) {
  LibraryItem item;
  auto status = json::read_struct(
      value, {.name = "LibraryItem"},
      {json::required_field("url", item.url), json::required_field("file", item.file),
       json::field("sha256", item.sha256), json::field("durationMs", item.durationMs),
       json::field("lines",
                   [&item](const json::Value& v) -> Status {
                     // Null counts as absent; passed on to the array reader, it would be refused
                     // and take the whole document with it.
                     if (v.is_null()) {
                       item.lines.reset();
                       return {};
                     }
                     auto lines = read_dance_line_array(v);
                     if (!lines) return fail(std::move(lines.error()));
                     item.lines = std::move(*lines);
                     return {};
                   }),
       json::field("pet", item.pet)});
  if (!status) return fail(std::move(status.error()));
  return item;
}

}  // namespace

// An item without a pet belongs to the dancing one. The view may point into this item's own
// string, so it must not outlive the item.
std::string_view LibraryItem::pet_id() const { return pet ? std::string_view(*pet) : kDancePetId; }

Result<LibraryManifest> read_library_manifest(const json::Value& value) {
  LibraryManifest manifest;
  auto status = json::read_struct(
      value, {.name = "LibraryManifest"},
      {json::field("version",
                   [&manifest](const json::Value& v) -> Status {
                     if (v.is_null()) {
                       manifest.version.reset();
                     } else {
                       // Kept as the JSON value it is, so a number and a string are both accepted.
                       manifest.version = v;
                     }
                     return {};
                   }),
       json::required_field("items", [&manifest](const json::Value& v) -> Status {
         if (!v.is_array()) return fail(json::invalid_type(v, "a sequence"));
         manifest.items.clear();
         manifest.items.reserve(v.size());
         for (const json::Value& element : v) {
           auto item = read_item(element);
           if (!item) return fail(std::move(item.error()));
           manifest.items.push_back(std::move(*item));
         }
         return {};
       })});
  if (!status) return fail(std::move(status.error()));
  return manifest;
}

Result<LibraryManifest> parse_library_manifest(std::string_view text) {
  // With a repeated key, such as two "items" lists, the document is refused instead of one of them
  // being picked silently.
  auto document = json::parse(text, {.duplicate_keys = json::DuplicateKeys::refuse});
  if (!document) return fail(std::move(document.error()));
  return read_library_manifest(*document);
}

}  // namespace tovik::pets
