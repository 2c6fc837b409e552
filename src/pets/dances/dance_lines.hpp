// The speech lines shown while a clip plays: `DanceLine`, and the lines.json
// file of a dance folder that maps clip file names to their lines.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/file_services.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::pets {

struct DanceLine {
  std::string zh;
  std::string en;

  bool operator==(const DanceLine&) const = default;
};

// Clip file name -> its lines, in ascending byte order of the names.
using DanceLinesMap = std::map<std::string, std::vector<DanceLine>>;

inline constexpr std::string_view kDanceLinesFile = "lines.json";

// One line: an object with the strings `zh` and `en`; other members are ignored.
// Refusals carry the reader's texts ("struct DanceLine", "missing field `en`").
Result<DanceLine> read_dance_line(const support::json::Value& value);
// An array of lines ("a sequence").
Result<std::vector<DanceLine>> read_dance_line_array(const support::json::Value& value);
// A whole lines.json document: an object of line arrays ("a map").
Result<DanceLinesMap> read_dance_lines(const support::json::Value& value);

// The folder's lines.json, all or nothing: a missing or unreadable file, text
// that is not one JSON value of that shape, or a single bad line gives an
// empty map.
DanceLinesMap read_dance_lines_file(const std::filesystem::path& folder,
                                    platform::FileServices& files = platform::default_file_services());

// {"zh": ..., "en": ...} in that order.
support::json::OrderedValue dance_line_to_json(const DanceLine& line);
support::json::OrderedValue dance_lines_to_json(const std::vector<DanceLine>& lines);
// The lines.json document: clip names in ascending byte order.
support::json::OrderedValue dance_lines_map_to_json(const DanceLinesMap& map);

}  // namespace tovik::pets
