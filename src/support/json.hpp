// JSON for everything the back end reads from or sends to the pages, its data
// files and the web service.
//
// Value model. A parsed number keeps its kind: a non-negative integer is
// number_unsigned, a negative integer number_integer, and anything written
// with a fraction or an exponent number_float (85.0 and 1e2 stay floats), as
// is -0.
// Integers beyond 64 bits become floats. `Value` holds object members in a
// std::map, so every walk over an object is in ascending byte order of the
// keys (UTF-8 byte order is code-point order); `OrderedValue` keeps the order
// members were inserted in, for replies whose keys come in declaration order.
//
// Refusals. Every reader answers Result<T> whose error is one of the texts
// the pages receive inside a command rejection:
//   invalid type: {found}, expected {what}
//   invalid value: {found}, expected {what}
//   invalid length {n}, expected {what}
//   missing field `{key}`
//   duplicate field `{key}`
// {found} describes the value: null, boolean `true`, integer `-5`,
// floating point `1.5`, string "x", sequence, map. {what} is the reader's
// word: "a string", "a boolean", "f64", "u32", "i32", "u64", "a sequence",
// "a map", "struct {Name}", "fewer elements in array", ...
//
// Call sites name the namespace short: namespace json = tovik::support::json;
//
// Reading a command argument:
//   auto width = json::read<std::uint32_t>(payload["width"]);
//   if (!width) return fail(fmt::format("invalid args `{}` for command `{}`: {}",
//                                       "width", "set_window_geometry", width.error()));
// json::read<std::optional<T>> takes null as none; every other reader refuses
// null as a wrong kind.
//
// Reading a record: list its fields in declaration order and let read_struct
// walk the object's members in key order, stopping at the first value that
// cannot be read; required fields that never came are then refused in
// declaration order. Members that no field names are skipped unread.
//   HitBand band;
//   auto status = json::read_struct(value, {.name = "HitBand", .positional = true},
//       {json::required_field("x", band.x), json::required_field("y", band.y),
//        json::required_field("width", band.width),
//        json::required_field("height", band.height)});
// A field's own reader can be given as a callable when the value needs more
// than read<T> (a nested record, a lenient key):
//   json::field("quote", [&](const json::Value& v) -> Status { ... })
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/result.hpp"

namespace tovik::support::json {

using Value = nlohmann::json;
using OrderedValue = nlohmann::ordered_json;

// ---------------------------------------------------------------------------
// Parsing

enum class DuplicateKeys {
  keep_last,  // a repeated key replaces the earlier member
  refuse,     // "duplicate field `{}`" for any key given twice in one object
};

struct ParseOptions {
  DuplicateKeys duplicate_keys = DuplicateKeys::keep_last;
  std::size_t max_depth = 128;  // nesting of arrays and objects
};

// Strict JSON: exactly one value with nothing but white space around it; no
// comments, no byte-order mark, strings in valid UTF-8. A failure reads
// "{what went wrong} at line {} column {}" (both counted from 1, columns in bytes).
Result<Value> parse(std::string_view text, ParseOptions options = {});

// ---------------------------------------------------------------------------
// Writing. Strings go out as UTF-8 (bad sequences as U+FFFD); only the quote,
// the backslash and control characters are escaped. Non-finite floats are null.

std::string to_compact(const Value& value);
std::string to_compact(const OrderedValue& value);
// Two blanks per level, one blank after each colon, {} and [] when empty,
// no line break after the last bracket.
std::string to_pretty(const Value& value);
std::string to_pretty(const OrderedValue& value);

// The shortest text that reads back as the same double, with ".0" on whole
// numbers ("1.0", "0.1", "1e+21", "-0.0"); "NaN", "inf" and "-inf" for the
// non-finite ones (never written into JSON).
std::string float_text(double value);

// ---------------------------------------------------------------------------
// Refusal texts

// null, boolean `true`, integer `5`, floating point `1.5`, string "a\"b",
// sequence, map.
std::string describe(const Value& value);
std::string describe(const OrderedValue& value);
std::string invalid_type(const Value& found, std::string_view expected);
std::string invalid_value(const Value& found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

// ---------------------------------------------------------------------------
// Typed readers: read<T>(value) for
//   bool ("a boolean"), std::string ("a string"), double ("f64": any number),
//   the fixed-width integers ("u8", "u16", "u32", "u64", "i8", ... "i64":
//   integers only; a float is a wrong kind, an integer out of range a wrong value),
//   std::optional<T> (null is none), std::vector<T> ("a sequence"),
//   std::map<std::string, T> ("a map"), Value (anything, copied).

template <typename T>
struct Reader;

template <typename T>
Result<T> read(const Value& value) {
  return Reader<T>::read(value);
}

template <>
struct Reader<bool> {
  static Result<bool> read(const Value& value);
};

template <>
struct Reader<std::string> {
  static Result<std::string> read(const Value& value);
};

template <>
struct Reader<double> {
  static Result<double> read(const Value& value);
};

template <>
struct Reader<Value> {
  static Result<Value> read(const Value& value) { return value; }
};

namespace detail {
// Integer checks shared by every width: the range and the word of the type.
Result<std::uint64_t> read_unsigned(const Value& value, std::uint64_t max, std::string_view word);
Result<std::int64_t> read_signed(const Value& value, std::int64_t min, std::int64_t max,
                                 std::string_view word);

template <typename T>
constexpr std::string_view integer_word() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}
}  // namespace detail

template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && sizeof(T) <= 8)
struct Reader<T> {
  static Result<T> read(const Value& value) {
    if constexpr (std::is_signed_v<T>) {
      auto n = detail::read_signed(value, std::numeric_limits<T>::min(),
                                   std::numeric_limits<T>::max(), detail::integer_word<T>());
      if (!n) return fail(std::move(n.error()));
      return static_cast<T>(*n);
    } else {
      auto n = detail::read_unsigned(value, std::numeric_limits<T>::max(),
                                     detail::integer_word<T>());
      if (!n) return fail(std::move(n.error()));
      return static_cast<T>(*n);
    }
  }
};

template <typename T>
struct Reader<std::optional<T>> {
  static Result<std::optional<T>> read(const Value& value) {
    if (value.is_null()) return std::optional<T>{};
    auto inner = Reader<T>::read(value);
    if (!inner) return fail(std::move(inner.error()));
    return std::optional<T>{std::move(*inner)};
  }
};

template <typename T>
struct Reader<std::vector<T>> {
  static Result<std::vector<T>> read(const Value& value) {
    if (!value.is_array()) return fail(invalid_type(value, "a sequence"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const Value& element : value) {
      auto item = Reader<T>::read(element);
      if (!item) return fail(std::move(item.error()));
      out.push_back(std::move(*item));
    }
    return out;
  }
};

template <typename T>
struct Reader<std::map<std::string, T>> {
  static Result<std::map<std::string, T>> read(const Value& value) {
    if (!value.is_object()) return fail(invalid_type(value, "a map"));
    std::map<std::string, T> out;
    for (const auto& [key, member] : value.items()) {
      auto item = Reader<T>::read(member);
      if (!item) return fail(std::move(item.error()));
      out.emplace(key, std::move(*item));
    }
    return out;
  }
};

// ---------------------------------------------------------------------------
// Records

struct Field {
  std::string_view key;
  std::function<Status(const Value&)> take;
  bool required = false;
};

// A member that may be absent (the slot keeps what it held).
template <typename T>
Field field(std::string_view key, T& slot) {
  return Field{key, [&slot](const Value& v) -> Status {
                 auto r = read<T>(v);
                 if (!r) return fail(std::move(r.error()));
                 slot = std::move(*r);
                 return {};
               }};
}

// A member whose value is taken by the caller's own reader.
inline Field field(std::string_view key, std::function<Status(const Value&)> take) {
  return Field{key, std::move(take)};
}

// A member that must be present ("missing field `{}`" otherwise).
template <typename T>
Field required_field(std::string_view key, T& slot) {
  Field f = field(key, slot);
  f.required = true;
  return f;
}

inline Field required_field(std::string_view key, std::function<Status(const Value&)> take) {
  return Field{key, std::move(take), true};
}

struct StructForm {
  std::string_view name;    // "HitBand": the word is "struct HitBand"
  bool positional = false;  // also take an array: element i is field i
};

// Reads an object by keys (members in ascending byte order; each field at most
// once) or, when the form allows it, an array by position: a shorter array
// leaves the optional fields untouched but refuses a missing required one with
// "invalid length {n}, expected struct {Name} with {fields} elements"; a longer
// one is refused with "invalid length {n}, expected fewer elements in array"
// after every field has been read. Anything else is a wrong kind ("struct {Name}").
Status read_struct(const Value& value, const StructForm& form, std::initializer_list<Field> fields);

}  // namespace tovik::support::json
