// The intimacy file of the earlier release (a single `pets` table of {score}
// records, in the data folder of the legacy application folder) and the
// intimacy half of the legacy migration, which converts it into the current
// intimacy.toml while that file holds nothing usable.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/intimacy_store.hpp"
#include "platform/file_services.hpp"
#include "support/result.hpp"

namespace tovik::pets {

struct LegacyPetIntimacy {
  double score = 0.0;  // an integer stands for the same float; 0 when missing
};

using LegacyIntimacyMap = std::unordered_map<std::string, LegacyPetIntimacy>;

struct LegacyIntimacyFile {
  LegacyIntimacyMap pets;  // required
};

// The TOML text in the older layout. Errors: the TOML parser's message,
// "missing field `pets`", or "invalid type: {}, expected {}" ("a map" for a
// `pets` that is no table, "struct LegacyPetIntimacy" for a record that is no
// table, "f64" for a score of another kind), with the key and position.
Result<LegacyIntimacyFile> read_legacy_intimacy(std::string_view text);

// One record per legacy record under the same id (replacing one already there),
// the score limited to 0..500, with empty day counts and no day. Never fails.
void migrate_legacy_intimacy(const LegacyIntimacyMap& legacy, core::IntimacyMap& target);

// Whether the current intimacy.toml needs the legacy scores, from its text
// (null when the file is missing): it is not TOML, is not in the current
// layout, holds no record, or holds only the record "pets" (the older layout
// read as the current one).
bool intimacy_needs_legacy_data(const std::string* current_text);

// A start-up diagnostic line, without its line end.
using DiagnosticSink = std::function<void(std::string_view)>;

// The intimacy half of the legacy migration, called by the core's migration
// after it has restored the current file from a leftover temporary copy and
// read it (`current_text`, null when missing). When the current file needs the
// legacy data and the legacy file can be read as text, converts it and writes
// the current file through a temporary copy; true only when that write
// succeeded. A legacy file that is not in the older layout is reported as
// "[tovik] legacy intimacy parse failed: {}" (to the error stream when no sink
// is given) and nothing is written. The legacy file is never changed.
bool migrate_legacy_intimacy_file(const std::filesystem::path& legacy_file,
                                  const std::filesystem::path& current_file, const std::string* current_text,
                                  platform::FileServices& files = platform::default_file_services(),
                                  const DiagnosticSink& diagnostic = {});

}  // namespace tovik::pets
