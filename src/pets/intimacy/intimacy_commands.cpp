// The intimacy commands over the store and the rule.
#include "pets/intimacy/intimacy_commands.hpp"

#include <fmt/format.h>

#include "pets/intimacy/intimacy_rules.hpp"

namespace tovik::pets {

namespace json = support::json;

IntimacyResult get_intimacy(core::IntimacyStore& store, std::string_view pet_id) {
  double score = 0.0;
  {
    auto scores = store.intimacy.lock_ignoring_poison();
    // A lookup with find, not operator[], keeps a query for an unknown pet from inserting an empty
    // record.
    if (auto it = scores->find(std::string(pet_id)); it != scores->end()) score = it->second.score;
  }
  // The stars come from the local copy of the score, so the lock is already free while the result
  // is built.
  return IntimacyResult{.petId = std::string(pet_id), .score = score, .stars = intimacy_stars(score)};
}

Result<IntimacyAddResult> add_intimacy(core::IntimacyStore& store, std::string_view pet_id, std::string_view kind) {
  const std::string today = today_local_date(*store.services.clock);
  double applied = 0.0;
  double score = 0.0;
  {
    auto scores = store.intimacy.lock_ignoring_poison();
    // A kind outside the table must not leave a fresh record behind.
    if (!find_intimacy_kind(kind)) return fail(fmt::format("unknown intimacy kind: {}", kind));
    // operator[] creates a zero record for a pet seen for the first time. The reference is used
    // only while the lock is held.
    core::PetIntimacy& record = (*scores)[std::string(pet_id)];
    applied = apply_intimacy_event(record, kind, today).value_or(0.0);
    score = record.score;
  }
  // The inner block has ended, so the lock is released before the save. Another thread may change
  // the map in between; the score returned is the one this call produced.
  if (auto saved = core::save_intimacy(store); !saved) return fail(std::move(saved.error()));
  return IntimacyAddResult{
      .petId = std::string(pet_id), .score = score, .stars = intimacy_stars(score), .delta = applied};
}

// A pet without a record gets one here. The clamp turns 620 into 500, and -3 or a NaN into 0.
Status store_intimacy_score(core::IntimacyStore& store, std::string_view pet_id, double score) {
  {
    auto scores = store.intimacy.lock_ignoring_poison();
    (*scores)[std::string(pet_id)].score = clamp_intimacy_score(score);
  }
  return core::save_intimacy(store);
}

Status set_intimacy_score(core::IntimacyStore& store, std::string_view pet_id, double score) {
  return store_intimacy_score(store, pet_id, score);
}

json::OrderedValue intimacy_result_to_json(const IntimacyResult& result) {
  json::OrderedValue out = json::OrderedValue::object();
  out["petId"] = result.petId;
  out["score"] = result.score;
  out["stars"] = result.stars;
  return out;
}

json::OrderedValue intimacy_add_result_to_json(const IntimacyAddResult& result) {
  json::OrderedValue out = json::OrderedValue::object();
  out["petId"] = result.petId;
  out["score"] = result.score;
  out["stars"] = result.stars;
  // The delta is taken before the clamp and can exceed the real change: a "hover" at 499.5 reports
  // 1 while the score rises by 0.5 to 500.
  out["delta"] = result.delta;
  return out;
}

}  // namespace tovik::pets
