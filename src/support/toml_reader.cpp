// Typed TOML reading over toml++ (the parser), with our refusal texts.
#include "support/toml_reader.hpp"

#include <limits>
#include <sstream>

#include <fmt/format.h>

#include "support/json.hpp"

namespace tovik::support {

namespace {

// Turns TOML text into a table and reads single nodes as typed values, reporting each refusal as a
// value. A parse error becomes a plain error text, while the readers return a TomlFault with the
// message and the node's position. The readers build their faults through toml_invalid_type for
// the wrong kind or toml_invalid_value for the right kind out of range, and describe_toml_fault
// later adds the key, which the readers do not know.
template <typename T>
std::string streamed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

}  // namespace

Result<toml::table> parse_toml(std::string_view text) {
  // toml++ reports syntax errors by throwing here; the catch keeps that exception from reaching
  // callers.
  try {
    return toml::parse(text);
  } catch (const toml::parse_error& error) {
    const auto& begin = error.source().begin;
    return fail(fmt::format("{} at line {}, column {}", error.description(), begin.line, begin.column));
  }
}

std::string describe_toml_value(const toml::node& node) {
  switch (node.type()) {
    // The as_ functions return a pointer to the typed node: the first star reaches the node, the
    // second its value. The case label guarantees that the pointer is not null.
    case toml::node_type::string: return json::describe(json::Value(**node.as_string()));  // the same words as the JSON readers
    case toml::node_type::integer: return fmt::format("integer `{}`", **node.as_integer());
    case toml::node_type::floating_point:
      return fmt::format("floating point `{}`", json::float_text(**node.as_floating_point()));
    case toml::node_type::boolean: return fmt::format("boolean `{}`", **node.as_boolean());
    case toml::node_type::table: return "map";
    case toml::node_type::array: return "sequence";
    case toml::node_type::date: return fmt::format("date `{}`", streamed(**node.as_date()));
    case toml::node_type::time: return fmt::format("time `{}`", streamed(**node.as_time()));
    case toml::node_type::date_time: return fmt::format("datetime `{}`", streamed(**node.as_date_time()));
    case toml::node_type::none: break;
  }
  return "nothing";
}

TomlFault toml_invalid_type(const toml::node& found, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", describe_toml_value(found), expected), found.source()};
}

TomlFault toml_invalid_value(const toml::node& found, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", describe_toml_value(found), expected), found.source()};
}

std::string describe_toml_fault(const TomlFault& fault, std::string_view key) {
  std::string text = fault.message;
  if (!key.empty()) text += fmt::format(" for key `{}`", key);
  if (fault.where.begin.line > 0) {
    text += fmt::format(" at line {}, column {}", fault.where.begin.line, fault.where.begin.column);
  }
  return text;
}

TomlRead<std::string> read_toml_string(const toml::node& node) {
  if (const auto* value = node.as_string()) return value->get();
  return std::unexpected(toml_invalid_type(node, "a string"));
}

TomlRead<bool> read_toml_bool(const toml::node& node) {
  if (const auto* value = node.as_boolean()) return value->get();
  return std::unexpected(toml_invalid_type(node, "a boolean"));
}

TomlRead<std::uint32_t> read_toml_u32(const toml::node& node) {
  const auto* value = node.as_integer();
  if (!value) return std::unexpected(toml_invalid_type(node, "u32"));
  const std::int64_t number = value->get();
  // The comparison is made in 64 bits, before the cast could wrap: 4294967295 passes, while
  // 4294967296 and -1 are refused.
  if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(toml_invalid_value(node, "u32"));
  }
  return static_cast<std::uint32_t>(number);
}

TomlRead<std::uint64_t> read_toml_u64(const toml::node& node) {
  const auto* value = node.as_integer();
  if (!value) return std::unexpected(toml_invalid_type(node, "u64"));
  // A TOML integer is a signed 64-bit value here, so only the negative half needs refusing; the
  // largest value that can be read is 2^63 - 1.
  if (value->get() < 0) return std::unexpected(toml_invalid_value(node, "u64"));
  return static_cast<std::uint64_t>(value->get());
}

TomlRead<double> read_toml_f64(const toml::node& node) {
  if (const auto* value = node.as_floating_point()) return value->get();
  // Lets a document write 2 where 2.0 is meant. Integers beyond 2^53 may be rounded.
  if (const auto* value = node.as_integer()) return static_cast<double>(value->get());
  return std::unexpected(toml_invalid_type(node, "f64"));
}

TomlRead<std::vector<std::string>> read_toml_string_list(const toml::node& node) {
  const auto* array = node.as_array();
  if (!array) return std::unexpected(toml_invalid_type(node, "a sequence"));
  std::vector<std::string> out;
  out.reserve(array->size());
  for (const auto& element : *array) {
    auto text = read_toml_string(element);
    // The first element that is not a string ends the read, and the fault names that element's
    // position, not the array's. An empty array gives an empty list.
    if (!text) return std::unexpected(std::move(text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

// The pointer refers to the node itself, so it is valid only while the parsed document lives.
TomlRead<const toml::table*> read_toml_table(const toml::node& node, std::string_view expected) {
  if (const auto* table = node.as_table()) return table;
  return std::unexpected(toml_invalid_type(node, expected));
}

}  // namespace tovik::support
