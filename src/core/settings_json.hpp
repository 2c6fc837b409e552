// The settings in the pages' JSON: the full object, the form the pages
// receive (the account token only as true or false) and the reader of the
// object a page sends back through set_settings.
#pragma once

#include "core/settings_model.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

namespace tovik::core {

namespace json = support::json;

// Every key with its value as held; keys in ascending byte order (the object
// is a sorted map), unset positions and non-finite floats as null.
Result<json::Value> serialize_settings_json(const PetSettings& settings);

// serialize_settings_json with `accountToken` replaced by whether a token is
// held; the empty object if that fails. All the pages ever see of the settings.
json::Value settings_to_frontend_json(const PetSettings& settings);

// The object by keys (unknown keys skipped, missing ones defaulted) or an array
// by positions in record order. Checks kinds only: nothing is clamped here.
// A refusal is the JSON reader's text, naming neither key nor position.
Result<PetSettings> deserialize_settings_json(const json::Value& value);

}  // namespace tovik::core
