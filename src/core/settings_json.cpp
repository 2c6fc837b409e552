// Settings to and from the pages' JSON.
#include "core/settings_json.hpp"

#include <cmath>
#include <exception>
#include <type_traits>

#include "core/pet_profile_json.hpp"

namespace tovik::core {

namespace {

// Converts the settings record to and from JSON by walking kSettingsFields, so neither direction
// lists the keys itself. Each field's member pointer selects, at compile time, the to_json or
// from_json branch for its type. Writing yields one object, in which settings_to_frontend_json
// then swaps the token for a boolean. Reading fills a defaulted record field by field and stops at
// the first refusal.
json::Value float_json(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(); }

template <typename T>
json::Value to_json(const T& value) {
  if constexpr (std::is_same_v<T, double>) {
    return float_json(value);
  } else if constexpr (std::is_same_v<T, std::optional<double>>) {
    return value ? float_json(*value) : json::Value();
  } else if constexpr (std::is_same_v<T, PetProfileMap>) {
    // Starting from an explicit object makes an empty map come out as {} and not as null.
    json::Value out = json::Value::object();
    for (const auto& [id, profile] : value) out[id] = core::pet_profile_to_json(profile);
    return out;
  } else if constexpr (std::is_same_v<T, StringMap> || std::is_same_v<T, StringListMap>) {
    json::Value out = json::Value::object();
    for (const auto& [id, entry] : value) out[id] = entry;
    return out;
  } else if constexpr (std::is_same_v<T, StringList>) {
    json::Value out = json::Value::array();
    for (const auto& entry : value) out.push_back(entry);
    return out;
  } else {
    return json::Value(value);
  }
}

// Profile maps need their own branch because each entry goes through the profile reader; the first
// bad profile refuses the whole map. Other types go to json::read.
template <typename T>
Result<T> from_json(const json::Value& value) {
  if constexpr (std::is_same_v<T, PetProfileMap>) {
    if (!value.is_object()) return fail(json::invalid_type(value, "a map"));
    PetProfileMap out;
    for (const auto& [id, member] : value.items()) {
      auto profile = core::read_pet_profile_json(member);
      if (!profile) return fail(std::move(profile.error()));
      out.emplace(id, std::move(*profile));
    }
    return out;
  } else {
    return json::read<T>(value);
  }
}

// Reads one key's value into the record.
Status read_field(const SettingsField& field, const json::Value& value, PetSettings& settings) {
  // Tested before the typed read, which would want a string here and could refuse the boolean that
  // the pages hold.
  if (field.key == kAccountTokenKey) {
    // The pages hold only true or false here; any value is taken, a
    // non-string as no token (the stored token is kept by set_settings).
    settings.accountToken = value.is_string() ? value.get<std::string>() : std::string();
    return {};
  }
  return std::visit(
      [&](auto member) -> Status {
        using Value = std::remove_cvref_t<decltype(settings.*member)>;
        // The value is read in full before the assignment, so a refused value leaves the member as
        // it was.
        auto read = from_json<Value>(value);
        if (!read) return fail(std::move(read.error()));
        settings.*member = std::move(*read);
        return {};
      },
      field.member);
}

}  // namespace

Result<json::Value> serialize_settings_json(const PetSettings& settings) {
  try {
    json::Value out = json::Value::object();
    for (const auto& field : kSettingsFields) {
      std::visit([&](auto member) { out[std::string(field.key)] = to_json(settings.*member); }, field.member);
    }
    return out;
  } catch (const std::exception& error) {
    return fail(std::string("serialize settings: ") + error.what());
  }
}

json::Value settings_to_frontend_json(const PetSettings& settings) {
  auto object = serialize_settings_json(settings);
  if (!object) return json::Value::object();
  (*object)[std::string(kAccountTokenKey)] = !settings.accountToken.empty();
  return std::move(*object);
}

Result<PetSettings> deserialize_settings_json(const json::Value& value) {
  // Reading into a copy of the defaults is filling the keys not given from them:
  // a failed read drops the copy whole.
  PetSettings settings = default_settings();
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      const SettingsField* field = find_settings_field(key);
      // Skipped before its value is looked at, so an unknown key may hold any kind of value.
      if (!field) continue;
      if (auto read = read_field(*field, member, settings); !read) return fail(std::move(read.error()));
    }
    return settings;
  }
  if (value.is_array()) {
    // A short array is accepted: with 3 elements, petName, petNames and activePetId are read and
    // the other 48 keys keep their defaults.
    const std::size_t given = std::min(value.size(), kSettingsFields.size());
    for (std::size_t i = 0; i < given; ++i) {
      if (auto read = read_field(kSettingsFields[i], value[i], settings); !read) return fail(std::move(read.error()));
    }
    // Checked after the reads, so with 52 elements a wrong kind among the first 51 is reported in
    // place of the length.
    if (value.size() > kSettingsFields.size()) {
      return fail(json::invalid_length(value.size(), "fewer elements in array"));
    }
    return settings;
  }
  return fail(json::invalid_type(value, "struct PetSettings"));
}

}  // namespace tovik::core
