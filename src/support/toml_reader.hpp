// Typed reading of TOML documents through toml++: the parse error and the
// refusals of a value of the wrong kind or range, with the value found and the
// position in the text, in the system's own wording.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

#include "support/result.hpp"

namespace tovik::support {

// A refusal and where in the text it happened (a default region when unknown).
struct TomlFault {
  std::string message;
  toml::source_region where;
};

template <typename T>
using TomlRead = std::expected<T, TomlFault>;

// Parses a whole document. A syntax error, a key defined twice and every other
// rule of the format fail with the parser's description and position.
Result<toml::table> parse_toml(std::string_view text);

// "string \"x\"", "integer `5`", "floating point `1.5`", "boolean `true`",
// "map", "sequence", "date `…`", "time `…`", "datetime `…`".
std::string describe_toml_value(const toml::node& node);

// "invalid type: {found}, expected {expected}" at the node.
TomlFault toml_invalid_type(const toml::node& found, std::string_view expected);
// "invalid value: {found}, expected {expected}" at the node.
TomlFault toml_invalid_value(const toml::node& found, std::string_view expected);

// The fault as one text: the message, the key concerned and the position.
std::string describe_toml_fault(const TomlFault& fault, std::string_view key);

// Readers by the kind a key wants; each refuses with the texts above.
TomlRead<std::string> read_toml_string(const toml::node& node);
TomlRead<bool> read_toml_bool(const toml::node& node);
TomlRead<std::uint32_t> read_toml_u32(const toml::node& node);
TomlRead<std::uint64_t> read_toml_u64(const toml::node& node);
// A float, or an integer taken as the nearest float.
TomlRead<double> read_toml_f64(const toml::node& node);
TomlRead<std::vector<std::string>> read_toml_string_list(const toml::node& node);
// The node as a table, else "invalid type: …, expected {expected}".
TomlRead<const toml::table*> read_toml_table(const toml::node& node, std::string_view expected = "a map");

}  // namespace tovik::support
