// Reading and writing the speech lines of dance clips.
#include "pets/dances/dance_lines.hpp"

#include "pets/catalogue/json_file.hpp"

namespace tovik::pets {

namespace json = support::json;

// Turns lines.json documents into typed speech lines and back. Reading goes from the file down to
// the map, its arrays and the single lines, and the first error stops it and is passed up. Only
// read_dance_lines_file swallows errors; the other readers return them, which lets the library
// document reader refuse a bad item.
Result<DanceLine> read_dance_line(const json::Value& value) {
  DanceLine line;
  auto status = json::read_struct(value, {.name = "DanceLine"},
                                  {json::required_field("zh", line.zh), json::required_field("en", line.en)});
  if (!status) return fail(std::move(status.error()));
  return line;
}

Result<std::vector<DanceLine>> read_dance_line_array(const json::Value& value) {
  if (!value.is_array()) return fail(json::invalid_type(value, "a sequence"));
  std::vector<DanceLine> lines;
  lines.reserve(value.size());
  for (const json::Value& element : value) {
    auto line = read_dance_line(element);
    if (!line) return fail(std::move(line.error()));
    lines.push_back(std::move(*line));
  }
  return lines;
}

Result<DanceLinesMap> read_dance_lines(const json::Value& value) {
  if (!value.is_object()) return fail(json::invalid_type(value, "a map"));
  DanceLinesMap map;
  for (const auto& [name, member] : value.items()) {
    auto lines = read_dance_line_array(member);
    if (!lines) return fail(std::move(lines.error()));
    // Clip names are not checked against the file name rule here: they serve as lookup keys and
    // are not joined to a folder.
    map.emplace(name, std::move(*lines));
  }
  return map;
}

DanceLinesMap read_dance_lines_file(const std::filesystem::path& folder, platform::FileServices& files) {
  auto document = read_json_file(folder / kDanceLinesFile, files);
  if (!document) return {};
  auto map = read_dance_lines(*document);
  if (!map) return {};
  // The map sits inside the Result, so a plain return of it would copy; the move avoids that.
  return std::move(*map);
}

json::OrderedValue dance_line_to_json(const DanceLine& line) {
  json::OrderedValue out = json::OrderedValue::object();
  out["zh"] = line.zh;
  out["en"] = line.en;
  return out;
}

json::OrderedValue dance_lines_to_json(const std::vector<DanceLine>& lines) {
  // Starting from an array makes a clip without lines come out as [] and not as null.
  json::OrderedValue out = json::OrderedValue::array();
  for (const DanceLine& line : lines) out.push_back(dance_line_to_json(line));
  return out;
}

json::OrderedValue dance_lines_map_to_json(const DanceLinesMap& map) {
  json::OrderedValue out = json::OrderedValue::object();
  // The map's sorted order becomes the member order, so equal maps give the same document.
  for (const auto& [name, lines] : map) out[name] = dance_lines_to_json(lines);
  return out;
}

}  // namespace tovik::pets
