// Reading the older intimacy layout and migrating it.
#include "pets/intimacy/legacy_intimacy.hpp"

#include <iostream>

#include <fmt/format.h>

#include "core/data_files.hpp"
#include "core/intimacy_file.hpp"
#include "pets/intimacy/intimacy_rules.hpp"
#include "support/json.hpp"
#include "support/text.hpp"
#include "support/toml_reader.hpp"

namespace tovik::pets {

namespace {

// Text that is not UTF-8 becomes an ordinary I/O error, so the migration treats it like a file
// that cannot be read and gives up without a report.
platform::IoResult<std::string> read_text(const std::filesystem::path& path, platform::FileServices& files) {
  auto bytes = files.read_file(path);
  if (!bytes) return bytes;
  if (!support::is_valid_utf8(*bytes)) {
    return platform::io_fail(platform::IoError::custom(platform::IoErrorKind::invalid_data,
                                                       "stream did not contain valid UTF-8"));
  }
  return bytes;
}

// The line end is added only for the error stream, because a sink gets the bare line.
void report(const DiagnosticSink& diagnostic, std::string_view line) {
  if (diagnostic) {
    diagnostic(line);
  } else {
    std::cerr << line << '\n';
  }
}

}  // namespace

// The first fault ends the read with an error, so one bad record discards the whole file and the
// caller never sees a partial map.
Result<LegacyIntimacyFile> read_legacy_intimacy(std::string_view text) {
  auto document = support::parse_toml(text);
  if (!document) return fail(std::move(document.error()));
  const toml::node* pets = document->get("pets");
  if (!pets) return fail(support::json::missing_field("pets"));
  auto table = support::read_toml_table(*pets);
  if (!table) return fail(support::describe_toml_fault(table.error(), "pets"));

  LegacyIntimacyFile out;
  for (const auto& [key, node] : **table) {
    const std::string pet_id(key.str());
    auto record = support::read_toml_table(node, "struct LegacyPetIntimacy");
    if (!record) return fail(support::describe_toml_fault(record.error(), "pets." + pet_id));
    LegacyPetIntimacy legacy;
    // A missing score leaves the default 0, whereas a score of the wrong kind is an error that
    // names its key, such as "pets.cat.score".
    if (const toml::node* score = (*record)->get("score")) {
      auto value = support::read_toml_f64(*score);
      if (!value) return fail(support::describe_toml_fault(value.error(), "pets." + pet_id + ".score"));
      legacy.score = *value;
    }
    out.pets.insert_or_assign(pet_id, legacy);
  }
  return out;
}

void migrate_legacy_intimacy(const LegacyIntimacyMap& legacy, core::IntimacyMap& target) {
  // The sum is an upper limit, reached when no id is in both maps; it avoids rehashing during the
  // loop.
  target.reserve(target.size() + legacy.size());
  for (const auto& [pet_id, record] : legacy) {
    // The whole record is replaced, not just its score. With lastDay empty, the pet's next
    // interaction counts as the first of a new day.
    target.insert_or_assign(pet_id, core::PetIntimacy{.score = clamp_intimacy_score(record.score)});
  }
}

bool intimacy_needs_legacy_data(const std::string* current_text) {
  if (!current_text) return true;
  auto scores = core::parse_intimacy_toml(*current_text);
  if (!scores || scores->empty()) return true;
  // An older file holding [pets.cat] reads in the current layout as a single record named "pets",
  // so that name alone marks a file still to be converted.
  return scores->size() == 1 && scores->contains("pets");
}

bool migrate_legacy_intimacy_file(const std::filesystem::path& legacy_file,
                                  const std::filesystem::path& current_file, const std::string* current_text,
                                  platform::FileServices& files, const DiagnosticSink& diagnostic) {
  // This test comes before any file work, so a current file with usable scores is never
  // overwritten.
  if (!intimacy_needs_legacy_data(current_text)) return false;

  if (!files.metadata(legacy_file)) return false;
  auto text = read_text(legacy_file, files);
  if (!text) return false;
  auto legacy = read_legacy_intimacy(*text);
  if (!legacy) {
    report(diagnostic, fmt::format("[tovik] legacy intimacy parse failed: {}", legacy.error()));
    return false;
  }

  core::IntimacyMap scores;
  migrate_legacy_intimacy(legacy->pets, scores);
  auto document = core::intimacy_to_toml(scores);
  if (!document) return false;
  // A bare file name has an empty parent path, and "." stands for it. The result of creating the
  // folder is ignored because a folder that is really missing makes the write below fail, and that
  // decides the return value.
  std::filesystem::path folder = current_file.parent_path();
  if (folder.empty()) folder = ".";
  (void)files.create_directories(folder);
  return core::write_through_temp_file(current_file, *document, files).has_value();
}

}  // namespace tovik::pets
