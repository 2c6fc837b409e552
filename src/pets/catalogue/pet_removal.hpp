// Removing an imported pet: its folder, what the settings keep for it and its
// intimacy record. Built-in pets are never removed (the pages hide them).
#pragma once

#include <string_view>

#include "core/app_state.hpp"
#include "core/settings_commands.hpp"
#include "support/result.hpp"

namespace tovik::pets {

// The command `remove_imported_pet`. Errors, in the order checked: "invalid
// pet id: {}", "builtin pet cannot be deleted: {}", "imported pet not found:
// {}", "delete {}: {}", then the settings update's and the intimacy save's
// own texts. On success "settings-changed" has gone to every page.
Status remove_imported_pet(core::AppState& state, core::EventEmitter& events, std::string_view pet_id);

}  // namespace tovik::pets
