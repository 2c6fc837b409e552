// A command's arguments as read from the call's payload: every argument the
// table names, in its order, each converted to its type. Reading stops at the
// first argument that cannot be read, so no handler sees a bad value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/command_table.hpp"
#include "core/settings_model.hpp"
#include "core/hit_region.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::commands {

using ArgValue = std::variant<std::string, bool, double, std::int32_t, std::uint32_t, std::optional<std::string>,
                              std::optional<core::HitBand>, core::PetSettings>;

class Args {
 public:
  Args() = default;
  Args(const CommandSpec* spec, std::vector<ArgValue> values) : spec_(spec), values_(std::move(values)) {}

  std::size_t size() const { return values_.size(); }

  // By position in the table's order. The type must be the argument's own.
  template <typename T>
  T& at(std::size_t i) {
    return std::get<T>(values_.at(i));
  }
  // By key; a key the command does not declare is a programming error.
  template <typename T>
  T& get(std::string_view key) {
    return at<T>(position(key));
  }
  // Moves the value out (large texts are never copied on their way to a body).
  template <typename T>
  T take(std::string_view key) {
    return std::move(get<T>(key));
  }

 private:
  std::size_t position(std::string_view key) const;

  const CommandSpec* spec_ = nullptr;
  std::vector<ArgValue> values_;
};

// "invalid args `{key}` for command `{command}`: {cause}"
std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause);
// "command {command} missing required key {key}"
std::string missing_key(std::string_view command, std::string_view key);

// One argument of `spec` from `payload` (normally an object; anything else has
// no members). The error is the whole rejection text of the call.
Result<ArgValue> read_argument(const CommandSpec& spec, const ArgSpec& arg, const support::json::Value& payload);

// Every argument in order, stopping at the first failure.
Result<Args> read_arguments(const CommandSpec& spec, const support::json::Value& payload);
// The same, moving texts out of `payload` instead of copying them.
Result<Args> take_arguments(const CommandSpec& spec, support::json::Value& payload);

// The HitBand reader: an object with x, y, width and height or an array of
// those four, each a 32-bit signed integer; the cause text on failure.
Result<core::HitBand> read_hit_band(const support::json::Value& value);

}  // namespace tovik::commands
