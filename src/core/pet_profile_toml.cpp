// TOML readers of PetProfile and LocalizedText.
#include "core/pet_profile_toml.hpp"

#include <fmt/format.h>

namespace tovik::core {

using support::TomlRead;

namespace {

// A null node stands for a missing key and succeeds with an empty text; only a node that is there
// can cause a fault.
TomlRead<std::string> text_half(const toml::node* node) {
  if (!node) return std::string();
  return support::read_toml_string(*node);
}

TomlRead<std::vector<std::string>> tag_list(const toml::node* node) {
  if (!node) return std::vector<std::string>();
  return support::read_toml_string_list(*node);
}

// Has three outcomes: a fault, success without a text when the key is missing, and success with
// one. An empty table counts as a text with two empty halves, not as absent.
TomlRead<std::optional<LocalizedText>> optional_text(const toml::node* node) {
  if (!node) return std::optional<LocalizedText>();
  auto text = read_localized_text_toml(*node);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<LocalizedText>(std::move(*text));
}

// An array that is too short answers null, just as a table does for a missing key, so the callers
// treat both alike.
const toml::node* element(const toml::array& array, std::size_t index) {
  return index < array.size() ? array.get(index) : nullptr;
}

}  // namespace

// Both forms are first reduced to two node pointers, so the checks below are shared. ["a"] gives
// zh "a" and an empty en, the same as a table with only zh.
TomlRead<LocalizedText> read_localized_text_toml(const toml::node& node) {
  const toml::node* zh = nullptr;
  const toml::node* en = nullptr;
  if (const auto* table = node.as_table()) {
    zh = table->get("zh");
    en = table->get("en");
  } else if (const auto* array = node.as_array()) {
    // A third element is refused rather than dropped without a word; zero, one or two are
    // accepted.
    if (array->size() > 2) {
      return std::unexpected(support::TomlFault{
          fmt::format("invalid length {}, expected fewer elements in array", array->size()), node.source()});
    }
    zh = element(*array, 0);
    en = element(*array, 1);
  } else {
    return std::unexpected(support::toml_invalid_type(node, "struct LocalizedText"));
  }
  LocalizedText out;
  // zh is read before en, so when both are wrong the fault names the zh value.
  auto zh_text = text_half(zh);
  if (!zh_text) return std::unexpected(std::move(zh_text.error()));
  out.zh = std::move(*zh_text);
  auto en_text = text_half(en);
  if (!en_text) return std::unexpected(std::move(en_text.error()));
  out.en = std::move(*en_text);
  return out;
}

// Keys are read in the order quote, story, tags, tagsEn, and the first fault ends the read,
// dropping what was filled so far. Keys other than these are not looked at.
TomlRead<PetProfile> read_pet_profile_toml(const toml::node& node) {
  const toml::node* quote = nullptr;
  const toml::node* story = nullptr;
  const toml::node* tags = nullptr;
  const toml::node* tags_en = nullptr;
  // Only the table form: the file has never held another, and a list here
  // would be a document the writer cannot give back.
  const auto* table = node.as_table();
  if (!table) return std::unexpected(support::toml_invalid_type(node, "struct PetProfile"));
  quote = table->get("quote");
  story = table->get("story");
  tags = table->get("tags");
  tags_en = table->get("tagsEn");
  PetProfile out;
  auto q = optional_text(quote);
  if (!q) return std::unexpected(std::move(q.error()));
  out.quote = std::move(*q);
  auto s = optional_text(story);
  if (!s) return std::unexpected(std::move(s.error()));
  out.story = std::move(*s);
  // A missing list and an empty one both end as an empty vector, so the profile cannot tell them
  // apart.
  auto t = tag_list(tags);
  if (!t) return std::unexpected(std::move(t.error()));
  out.tags = std::move(*t);
  auto te = tag_list(tags_en);
  if (!te) return std::unexpected(std::move(te.error()));
  out.tagsEn = std::move(*te);
  return out;
}

}  // namespace tovik::core
