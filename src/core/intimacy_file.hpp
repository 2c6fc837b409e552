// intimacy.toml: one table per pet id with the keys score, dayCounts and
// lastDay, written in that order (dayCounts as an inline table so that lastDay
// can follow it in the same table).
#pragma once

#include <string>
#include <string_view>

#include "core/intimacy_store.hpp"
#include "support/result.hpp"

namespace tovik::core {

// Each of the three keys may be missing, an integer stands for the same float
// and other keys are ignored; a value of the wrong type anywhere makes the
// whole document unreadable ("invalid type: {}, expected {}", with
// "struct PetIntimacy" for a record that is not a table).
Result<IntimacyMap> parse_intimacy_toml(std::string_view text);

// The document, pets in ascending byte order of their ids so that the file
// does not churn between saves. Every key and string is quoted and escaped as
// TOML needs; fails only on text that is not UTF-8.
Result<std::string> intimacy_to_toml(const IntimacyMap& scores);

}  // namespace tovik::core
