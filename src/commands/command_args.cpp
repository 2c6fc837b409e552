// Reading a command's arguments by key and type.
#include "commands/command_args.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "core/settings_json.hpp"

namespace tovik::commands {

namespace json = support::json;

// The index found in the table's argument list is also the index into values_, because the readers
// below push exactly one value per declared argument. A default-constructed Args has no spec, so
// any key throws.
std::size_t Args::position(std::string_view key) const {
  if (spec_ != nullptr) {
    const auto args = spec_->args();
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i].key == key) return i;
    }
  }
  throw std::out_of_range("command argument not declared: " + std::string(key));
}

std::string invalid_args(std::string_view key, std::string_view command, std::string_view cause) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

std::string missing_key(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}

// The order of the field list is also the order of the array form: [4, 8, 64, 20] reads as x 4, y
// 8, width 64, height 20.
Result<core::HitBand> read_hit_band(const json::Value& value) {
  core::HitBand band;
  auto read = json::read_struct(value, {.name = "HitBand", .positional = true},
                                {json::required_field("x", band.x), json::required_field("y", band.y),
                                 json::required_field("width", band.width),
                                 json::required_field("height", band.height)});
  if (!read) return fail(std::move(read.error()));
  return band;
}

namespace {

// Naming the alternative with in_place_type stores exactly T, the type Args::get must later ask
// for; std::get throws on any other.
template <typename T>
Result<ArgValue> typed(const json::Value& member) {
  auto r = json::read<T>(member);
  if (!r) return fail(std::move(r.error()));
  return ArgValue(std::in_place_type<T>, std::move(*r));
}

Result<ArgValue> convert(ArgType type, const json::Value& member) {
  switch (type) {
    case ArgType::string: return typed<std::string>(member);
    case ArgType::boolean: return typed<bool>(member);
    case ArgType::f64: return typed<double>(member);
    case ArgType::i32: return typed<std::int32_t>(member);
    case ArgType::u32: return typed<std::uint32_t>(member);
    case ArgType::optional_string: return typed<std::optional<std::string>>(member);
    case ArgType::optional_hit_band: {
      // An explicit null gives the same empty optional as a missing key does in read_argument.
      if (member.is_null()) return ArgValue(std::optional<core::HitBand>{});
      auto band = read_hit_band(member);
      if (!band) return fail(std::move(band.error()));
      return ArgValue(std::optional<core::HitBand>{*band});
    }
    case ArgType::pet_settings: {
      auto settings = core::deserialize_settings_json(member);
      if (!settings) return fail(std::move(settings.error()));
      return ArgValue(std::move(*settings));
    }
  }
  return fail("unknown argument type");
}

}  // namespace

// Every failure is wrapped with the key and the command. A call of open_external_url without "url"
// gives: invalid args `url` for command `open_external_url`: command open_external_url missing
// required key url. A payload that is no object behaves like one without members, so optional
// arguments still come out empty and required ones fail.
Result<ArgValue> read_argument(const CommandSpec& spec, const ArgSpec& arg, const json::Value& payload) {
  const json::Value* member = nullptr;
  if (payload.is_object()) {
    auto it = payload.find(arg.key);
    if (it != payload.end()) member = &*it;
  }
  if (member == nullptr) {
    if (arg.type == ArgType::optional_string) return ArgValue(std::optional<std::string>{});
    if (arg.type == ArgType::optional_hit_band) return ArgValue(std::optional<core::HitBand>{});
    return fail(invalid_args(arg.key, spec.name, missing_key(spec.name, arg.key)));
  }
  auto value = convert(arg.type, *member);
  if (!value) return fail(invalid_args(arg.key, spec.name, value.error()));
  return value;
}

Result<Args> read_arguments(const CommandSpec& spec, const json::Value& payload) {
  std::vector<ArgValue> values;
  values.reserve(spec.arg_count);
  for (const ArgSpec& arg : spec.args()) {
    auto value = read_argument(spec, arg, payload);
    if (!value) return fail(std::move(value.error()));
    values.push_back(std::move(*value));
  }
  return Args(&spec, std::move(values));
}

Result<Args> take_arguments(const CommandSpec& spec, json::Value& payload) {
  std::vector<ArgValue> values;
  values.reserve(spec.arg_count);
  for (const ArgSpec& arg : spec.args()) {
    // Only plain string arguments that really hold a string are moved. Optional strings and all
    // other types, as well as a missing or mistyped string, go through read_argument, so the error
    // texts match those of read_arguments.
    if (arg.type == ArgType::string && payload.is_object()) {
      auto it = payload.find(arg.key);
      if (it != payload.end() && it->is_string()) {
        // This empties the caller's text at once. If a later argument fails, the texts already
        // moved are not put back, so the payload must not be read again after this call, whatever
        // its result.
        values.emplace_back(std::in_place_type<std::string>, std::move(it->get_ref<std::string&>()));
        continue;
      }
    }
    auto value = read_argument(spec, arg, payload);
    if (!value) return fail(std::move(value.error()));
    values.push_back(std::move(*value));
  }
  return Args(&spec, std::move(values));
}

}  // namespace tovik::commands
