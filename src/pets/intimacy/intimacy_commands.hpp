// The pages' intimacy commands. `add_intimacy` runs on the blocking-task pool;
// the others on the UI thread. All of them take the store's one map lock only
// while a record is looked up and changed, never across file work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/intimacy_store.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::pets {

struct IntimacyResult {
  std::string petId;
  double score = 0.0;
  std::uint32_t stars = 1;

  bool operator==(const IntimacyResult&) const = default;
};

struct IntimacyAddResult {
  std::string petId;
  double score = 0.0;  // after the change
  std::uint32_t stars = 1;
  double delta = 0.0;  // the amount the rule applied

  bool operator==(const IntimacyAddResult&) const = default;
};

// The pet's score (0 without a record) and its stars; creates nothing, saves nothing.
IntimacyResult get_intimacy(core::IntimacyStore& store, std::string_view pet_id);

// Applies one interaction (the date taken before any lock) and saves, also when
// nothing was applied. "unknown intimacy kind: {}" for a kind outside the table,
// with nothing changed or saved; a failed save returns its error text and the
// change stays in memory for the next save to write.
Result<IntimacyAddResult> add_intimacy(core::IntimacyStore& store, std::string_view pet_id, std::string_view kind);

// Sets the score, limited to 0..500, leaving the day's counts as they are, and saves.
Status store_intimacy_score(core::IntimacyStore& store, std::string_view pet_id, double score);

// The command `set_intimacy_score`: store_intimacy_score.
Status set_intimacy_score(core::IntimacyStore& store, std::string_view pet_id, double score);

// {petId, score, stars} and {petId, score, stars, delta}.
support::json::OrderedValue intimacy_result_to_json(const IntimacyResult& result);
support::json::OrderedValue intimacy_add_result_to_json(const IntimacyAddResult& result);

}  // namespace tovik::pets
